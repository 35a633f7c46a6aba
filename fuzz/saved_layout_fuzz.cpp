// The saved-layout file as a player might leave it: any bytes in
// picture/num_schema.txt, then the whole load. The load either ends with a
// puzzle on the board or stops with GameError; a layout it restored is written
// back and must read back the same.

#include <cmath>
#include <cstring>

#include "common/datafolder.h"
#include "common/errors.h"
#include "fixtures.h"
#include "fuzz_world.h"
#include "handlers.h"

namespace fs = std::filesystem;

namespace {

FuzzWorld& world()
{
    static FuzzWorld* w = [] {
        auto* w = new FuzzWorld;
        // Two small puzzles; the outline is a tiny GIF so that a load is quick.
        FixturePuzzle one;
        one.pieces = 3;
        writePuzzle(w->data(), one);
        FixturePuzzle twelve;
        twelve.key = "PICTURE_12.txt";
        twelve.pieces = 5;
        twelve.mask = "contorno.png";
        writePuzzle(w->data(), twelve);
        writeFileBytes(w->data() / "maschere" / "contorno.png", smallGif(8, 6, 0x2040ff));
        return w;
    }();
    return *w;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzWorld& w = world();
    const fs::path file = w.data() / "num_schema.txt";
    writeFileBytes(file, std::string_view(reinterpret_cast<const char*>(data), size));

    Game& g = w.fresh();
    try {
        Form_Activate(g);
    } catch (const GameError&) {
        return 0;
    }

    const GameState& s = g.state;
    FUZZ_CHECK(s.busy == 0, "busy %d after a load", s.busy);
    FUZZ_CHECK(s.pieceCount >= 0 && s.pieceCount <= kSlotCount, "pieceCount %d", s.pieceCount);
    FUZZ_CHECK(isPlainFileName(s.currentPuzzle), "key \"%s\"", s.currentPuzzle.c_str());
    for (int i = 0; i < kSlotCount; ++i)
        FUZZ_CHECK(g.form.Image1[i].visible == (i < s.pieceCount), "slot %d shown wrongly", i);
    if (s.savedLayoutFlag == "SI")
        for (int i = 0; i < s.pieceCount; ++i)
            FUZZ_CHECK(g.form.Image1[i].top == s.savedTop[i] && g.form.Image1[i].left == s.savedLeft[i],
                       "piece %d not restored", i);

    // What the load shows is what the next start must find again: write it
    // and read it back.
    const std::string key = s.currentPuzzle, flag = s.savedLayoutFlag;
    const int count = s.pieceCount;
    std::vector<std::pair<float, float>> shown;
    for (int i = 0; i < count; ++i)
        shown.push_back({g.form.Image1[i].top, g.form.Image1[i].left});
    writeSavedLayout(g);

    Game& again = w.fresh();
    again.state.appDir = w.platform.programFolder();
    try {
        readSavedLayout(again);
    } catch (const GameError& e) {
        FUZZ_CHECK(false, "the layout just written cannot be read back: %s", e.what());
    }
    FUZZ_CHECK(again.state.currentPuzzle == key, "key \"%s\" read back as \"%s\"", key.c_str(),
               again.state.currentPuzzle.c_str());
    FUZZ_CHECK(again.state.pieceCount == count, "count %d read back as %d", count, again.state.pieceCount);
    FUZZ_CHECK(again.state.savedLayoutFlag == flag, "flag \"%s\" read back as \"%s\"", flag.c_str(),
               again.state.savedLayoutFlag.c_str());
    // Positions are written as whole pixels.
    for (int i = 0; i < count; ++i)
        FUZZ_CHECK(again.state.savedTop[i] == std::lround(shown[i].first) &&
                       again.state.savedLeft[i] == std::lround(shown[i].second),
                   "piece %d at %g,%g read back as %d,%d", i, shown[i].first, shown[i].second,
                   again.state.savedTop[i], again.state.savedLeft[i]);
    return 0;
}
