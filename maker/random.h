#pragma once
#include <cstdint>

// A small deterministic generator: the same seed gives the same puzzle on
// every build and platform. A cut style draws from the one it is handed,
// never from a clock or a global generator.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull) {}
    uint64_t next();
    double uniform();                      // [0, 1)
    double between(double lo, double hi) { return lo + (hi - lo) * uniform(); }

private:
    uint64_t state_;
};
