#pragma once
// The layouts the crash test's helper saves, one per generation number k:
// even generations show puzzle 1 with 24 pieces, odd ones puzzle 2 with 3, so
// that the file grows and shrinks from one save to the next. The positions
// carry k, so a file tells which generation it is.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct Generation {
    std::string key;
    int count = 0;
    std::vector<std::pair<int, int>> positions;   // Top, Left
};

inline constexpr uint64_t kGenerations = 500 * 600;

inline Generation generation(uint64_t k)
{
    k %= kGenerations;
    Generation g;
    g.key = k % 2 == 0 ? "PICTURE_1.txt" : "PICTURE_2.txt";
    g.count = k % 2 == 0 ? 24 : 3;
    const int top0 = 10 + int(k % 500), left0 = 300 + int(k / 500);
    for (int i = 0; i < g.count; ++i)
        g.positions.push_back({top0 + i, left0 + 2 * i});
    return g;
}

// The saved-layout file of generation k, byte for byte.
inline std::string generationBytes(uint64_t k)
{
    const Generation g = generation(k);
    char line[32];
    std::snprintf(line, sizeof line, "%03d SI", g.count);
    std::string text = g.key + "\r\n" + line + "\r\n";
    for (auto [top, left] : g.positions) {
        std::snprintf(line, sizeof line, "%04d %04d", top, left);
        text += std::string(line) + "\r\n";
    }
    return text;
}

// The generation a file holds, when it is one of them whole.
inline std::optional<uint64_t> generationOf(const std::string& bytes)
{
    size_t first = bytes.find("\r\n");
    size_t second = first == std::string::npos ? first : bytes.find("\r\n", first + 2);
    if (second == std::string::npos)
        return std::nullopt;
    int top0 = 0, left0 = 0;
    if (std::sscanf(bytes.c_str() + second + 2, "%4d %4d", &top0, &left0) != 2)
        return std::nullopt;
    if (top0 < 10 || top0 >= 510 || left0 < 300 || left0 >= 900)
        return std::nullopt;
    const uint64_t k = uint64_t(top0 - 10) + 500 * uint64_t(left0 - 300);
    if (generationBytes(k) != bytes)
        return std::nullopt;
    return k;
}
