#pragma once
// The benchmark's table: one row a measure, its runs' values.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

struct Row {
    std::string measure;
    std::vector<double> values;
    std::string unit;
    std::string goal;
};

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline std::string number(double v, const std::string& unit = "")
{
    char buf[32];
    // Memory to a tenth of a MiB: its goal is a round 100.
    std::snprintf(buf, sizeof buf, v >= 100 && unit != "MiB" ? "%.0f" : v >= 10 ? "%.1f" : "%.2f", v);
    return buf;
}
