#include "common/datafolder.h"

#include <algorithm>

namespace fs = std::filesystem;

std::string upperAscii(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return out;
}

bool equalsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && upperAscii(a) == upperAscii(b);
}

std::vector<std::string> listFolder(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code ec2;
        if (it->is_regular_file(ec2))
            names.push_back(it->path().filename().string());
    }
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        std::string ua = upperAscii(a), ub = upperAscii(b);
        if (ua != ub)
            return std::lexicographical_compare(ua.begin(), ua.end(), ub.begin(), ub.end(),
                [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
        return a < b;
    });
    return names;
}

fs::path findInFolder(const fs::path& folder, std::string_view name)
{
    fs::path exact = folder / fs::path(std::string(name));
    std::error_code ec;
    if (fs::exists(exact, ec))
        return exact;
    fs::directory_iterator it(folder, ec), end;
    std::vector<std::string> matches;
    for (; !ec && it != end; it.increment(ec)) {
        std::string n = it->path().filename().string();
        if (equalsNoCase(n, name))
            matches.push_back(n);
    }
    if (matches.empty())
        return exact;
    std::sort(matches.begin(), matches.end());
    return folder / matches.front();
}

bool isPlainFileName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}
