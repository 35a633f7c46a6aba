// Data files full of noise: every reader either takes them or ends with a
// GameError; nothing else may happen (run under the sanitizers too).
#include <gtest/gtest.h>

#include <random>

#include "common/errors.h"
#include "fixtures.h"
#include "handlers.h"
#include "scripted_platform.h"

namespace {

// Builds a line of 0 to 14 characters picked uniformly from a fixed alphabet of digits, signs,
// separators, letters and escaped bytes. Characters that appear in the alphabet more than once are
// picked more often.
std::string noiseLine(std::mt19937& rng)
{
    static const std::string alphabet = "0123456789 ;,.-+\tabcxe\xe8\x80;;  00";
    std::uniform_int_distribution<int> len(0, 14), pick(0, int(alphabet.size()) - 1);
    std::string s;
    for (int n = len(rng); n > 0; --n)
        s += alphabet[size_t(pick(rng))];
    return s;
}

// Builds 0 to maxLines lines. Each line ends with "\r\n" when rng() % 4 is non-zero, three times
// in four, and with a bare "\n" otherwise.
std::string noiseFile(std::mt19937& rng, int maxLines)
{
    std::uniform_int_distribution<int> lines(0, maxLines);
    std::string text;
    for (int n = lines(rng); n > 0; --n)
        text += noiseLine(rng) + (rng() % 4 ? "\r\n" : "\n");
    return text;
}

// A normal return and a GameError both pass. Any other exception records a failure that shows the
// input, and the caller's loop goes on to the next round.
template <typename F>
void takesOrFails(F&& f, const std::string& input)
{
    try {
        f();
    } catch (const GameError&) {
    } catch (...) {
        ADD_FAILURE() << "unexpected exception for input:\n" << input;
    }
}

} // namespace

// The fixed seed 7 makes every run see the same 400 files, and soluzione_001.txt is the solution
// file that goes with PICTURE_1.txt.
TEST(Robustness, SolutionFilesOfNoise)
{
    ScriptedPlatform p;
    Game g(p);
    g.state.appDir = p.programFolder();
    g.state.currentPuzzle = "PICTURE_1.txt";
    std::mt19937 rng(7);
    for (int round = 0; round < 400; ++round) {
        const std::string text = noiseFile(rng, 230);
        writeBytes(p.data() / "soluzione_001.txt", text);
        takesOrFails([&] { readSolutionFile(g); }, text);
    }
}

TEST(Robustness, DescriptionsAndBundlesOfNoise)
{
    ScriptedPlatform p;
    Game g(p);
    g.state.appDir = p.programFolder();
    g.state.currentPuzzle = "PICTURE_1.txt";
    const std::string preview = gifBytes(8, 8, Qt::red);
    const std::string piece = gifBytes(9, 9, Qt::blue);
    std::mt19937 rng(11);
    for (int round = 0; round < 150; ++round) {
        // The description has a noise title, then the outline "m.png" half the time and noise
        // otherwise, then four length lines. Each length line is a number from -3 to 400 four
        // times in five and noise otherwise.
        std::string desc = noiseLine(rng) + "\r\n" + (rng() % 2 ? "m.png" : noiseLine(rng)) + "\r\n";
        std::uniform_int_distribution<int> len(-3, 400);
        for (int i = 0; i < 4; ++i)
            desc += (rng() % 5 ? std::to_string(len(rng)) : noiseLine(rng)) + "\r\n";
        std::string bundle = preview + piece + piece;
        // The bundle is cut, or padded with 'G', to a random size below its length plus 50. Up to
        // five random bytes are then overwritten.
        bundle.resize(size_t(rng() % (bundle.size() + 50)), 'G');
        for (int flips = int(rng() % 6); flips > 0 && !bundle.empty(); --flips)
            bundle[rng() % bundle.size()] = char(rng());
        writeBytes(p.data() / "PICTURE_1.txt", desc);
        writeBytes(p.data() / "PICTURE_1.gif", bundle);
        // Counts from 0 to 3 against four length lines. The files are rewritten each round, so the
        // catalogue is rebuilt before every load.
        g.state.pieceCount = int16_t(rng() % 4);
        buildCatalogue(g);
        takesOrFails([&] { preparePiecePictures(g); }, desc);
    }
}
