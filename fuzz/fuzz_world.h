#pragma once
// What every fuzz target shares: one scripted outside world with a temporary
// program folder, one Game reset to its design state for every input, and a
// check that stops the run with a message when a property does not hold.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "game/game.h"
#include "scripted_platform.h"

class FuzzWorld {
public:
    FuzzWorld();

    // The game as at program start: fresh state, the window in its design state,
    // nothing recorded by the platform.
    Game& fresh();

    ScriptedPlatform platform;
    std::filesystem::path data() const { return platform.data(); }

private:
    std::unique_ptr<Game> game_;
    Form designForm_;
};

// Writes bytes exactly as given (no line-end translation).
void writeFileBytes(const std::filesystem::path& p, std::string_view bytes);

// A small one-colour GIF, for outlines and fixture puzzles that must decode fast.
std::string smallGif(int width, int height, unsigned rgb);

// A broken property: the message goes to stderr and the run stops as a crash,
// so libFuzzer keeps the input.
#define FUZZ_CHECK(cond, ...)                                                  \
    do {                                                                       \
        if (!(cond)) {                                                         \
            std::fprintf(stderr, "FUZZ_CHECK failed: %s (%s:%d)\n", #cond,     \
                         __FILE__, __LINE__);                                  \
            std::fprintf(stderr, __VA_ARGS__);                                 \
            std::fprintf(stderr, "\n");                                        \
            std::abort();                                                      \
        }                                                                      \
    } while (0)
