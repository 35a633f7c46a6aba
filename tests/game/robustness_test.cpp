// Saved-layout files full of noise: read, or refused with a GameError.
#include <gtest/gtest.h>

#include <random>

#include "common/errors.h"
#include "fixtures.h"
#include "handlers.h"
#include "scripted_platform.h"

// Five hundred noisy layouts, each either read within bounds or refused with GameError. Any other
// exception fails and prints the text.
TEST(Robustness, SavedLayoutFilesOfNoise)
{
    ScriptedPlatform p;
    Game g(p);
    g.state.appDir = p.programFolder();
    // A fixed seed makes every run produce the same files.
    std::mt19937 rng(3);
    static const std::string alphabet = "0123456789 -+.SINO/\\\tx\xe8";
    auto line = [&](int maxLen) {
        std::string s;
        // A line of 0 to maxLen characters from the alphabet.
        for (int n = int(rng() % (maxLen + 1)); n > 0; --n)
            s += alphabet[rng() % alphabet.size()];
        return s;
    };
    for (int round = 0; round < 500; ++round) {
        // Two rounds in three keep a real key. Half the rounds keep a count line with SI. Three
        // lines in four are well-formed positions, so parsing reaches deep before failing.
        std::string text = (rng() % 3 ? "PICTURE_1.txt" : line(12)) + "\r\n";
        text += (rng() % 2 ? "0" + std::to_string(rng() % 30) + " SI" : line(8)) + "\r\n";
        for (int n = int(rng() % 40); n > 0; --n)
            text += (rng() % 4 ? "0012 0345" : line(11)) + "\r\n";
        writeBytes(p.data() / "num_schema.txt", text);
        try {
            readSavedLayout(g);
            EXPECT_GE(g.state.pieceCount, 0);
            EXPECT_LE(g.state.pieceCount, kSlotCount);
        } catch (const GameError&) {
        } catch (...) {
            ADD_FAILURE() << text;
        }
    }
}
