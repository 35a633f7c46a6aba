// A puzzle's description file and picture bundle as a player might leave
// them, cut into the preview and the piece pictures (the decoder sees every
// sub-picture, whatever its bytes). The preparation either fills the pictures
// or stops with GameError.
//
// Input: byte 0 is the piece count (modulo 209), bytes 1 and 2 the length D of
// the description file (little-endian, cut to what is left), then D bytes of
// description file, then the bundle.

#include "common/datafolder.h"
#include "common/errors.h"
#include "fuzz_world.h"
#include "handlers.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzWorld* w = new FuzzWorld;
    if (size < 3)
        return 0;
    const int pieces = data[0] % (kSlotCount + 1);
    size_t descLength = size_t(data[1]) | size_t(data[2]) << 8;
    const char* rest = reinterpret_cast<const char*>(data + 3);
    size_t left = size - 3;
    if (descLength > left)
        descLength = left;
    writeFileBytes(w->data() / "PICTURE_1.txt", std::string_view(rest, descLength));
    writeFileBytes(w->data() / "PICTURE_1.gif", std::string_view(rest + descLength, left - descLength));
    // The temporary file keeps the tail of longer earlier pictures; start every
    // input from none so that a finding can be replayed.
    std::error_code ec;
    fs::remove(w->data() / "FileTemp.gif", ec);

    Game& g = w->fresh();
    GameState& s = g.state;
    s.appDir = w->platform.programFolder();
    s.currentPuzzle = "PICTURE_1.txt";
    s.puzzleFiles[1] = "PICTURE_1.txt";
    s.puzzleFileCount = 1;
    s.pieceCount = int16_t(pieces);
    try {
        preparePiecePictures(g);
    } catch (const GameError&) {
        return 0;
    }

    FUZZ_CHECK(g.form.caption == "Puzzle: " + s.puzzleTitle, "caption \"%s\"", g.form.caption.c_str());
    FUZZ_CHECK(isPlainFileName(s.maskName), "outline name \"%s\"", s.maskName.c_str());
    FUZZ_CHECK(!g.form.Image2[1].picture.isNull(), "no preview");
    for (int p = 0; p < pieces; ++p) {
        const ImageControl& slot = g.form.Image1[p];
        FUZZ_CHECK(!slot.picture.isNull(), "piece %d without a picture", p);
        FUZZ_CHECK(slot.width == slot.picture.width() && slot.height == slot.picture.height(),
                   "piece %d sized %gx%g for a %dx%d picture", p, slot.width, slot.height, slot.picture.width(),
                   slot.picture.height());
    }
    return 0;
}
