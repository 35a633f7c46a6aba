// The solution file as a player might leave it: any bytes in
// picture/soluzione_001.txt, read for the puzzle PICTURE_1.txt. The reading
// either fills the solution positions or stops with GameError.

#include "common/errors.h"
#include "fuzz_world.h"
#include "handlers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzWorld* w = new FuzzWorld;
    writeFileBytes(w->data() / "soluzione_001.txt", std::string_view(reinterpret_cast<const char*>(data), size));

    Game& g = w->fresh();
    g.state.appDir = w->platform.programFolder();
    g.state.currentPuzzle = "PICTURE_1.txt";
    // Entries the file does not reach keep what they held.
    g.state.solutionTop.fill(-7);
    g.state.solutionLeft.fill(-7);
    try {
        readSolutionFile(g);
    } catch (const GameError&) {
        return 0;
    }

    // Lines are read up to the first blank one; the entries after it are untouched.
    size_t lines = 0;
    {
        std::string_view text(reinterpret_cast<const char*>(data), size);
        while (!text.empty()) {
            size_t end = text.find('\n');
            std::string_view line = text.substr(0, end);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            if (line.find_first_not_of(" \t") == std::string_view::npos)
                break;
            ++lines;
            if (end == std::string_view::npos)
                break;
            text.remove_prefix(end + 1);
        }
    }
    FUZZ_CHECK(lines <= size_t(kTableSize), "%zu lines read without failing", lines);
    for (size_t i = lines; i < size_t(kTableSize); ++i)
        FUZZ_CHECK(g.state.solutionTop[i] == -7 && g.state.solutionLeft[i] == -7,
                   "entry %zu changed, only %zu lines", i, lines);
    return 0;
}
