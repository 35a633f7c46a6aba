/*
 * Reads decimal numbers from text without regard to the locale, either leniently from the start of
 * the text or strictly as a whole integer in a range, and rounds halves to even.
 */
#include "common/numbers.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace {
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }
} // namespace

double leadingNumber(std::string_view text)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Collect "digits[.digits]" and convert it without regard to the locale.
    std::string body = "0";
    // The leading "0" turns a bare fraction like ".5" into "0.5" for from_chars; digits counts
    // only the text's own digits, so "-." gives 0.
    size_t digits = 0;
    while (i < text.size() && isDigit(text[i])) {
        body += text[i++];
        ++digits;
    }
    if (i < text.size() && text[i] == '.') {
        size_t j = i + 1;
        std::string fraction;
        while (j < text.size() && isDigit(text[j]))
            fraction += text[j++];
        // A point without digits after it is dropped: "7." gives 7, and "-12.5x" builds "012.5"
        // and returns -12.5.
        if (!fraction.empty()) {
            body += '.';
            body += fraction;
            digits += fraction.size();
        }
    }
    if (digits == 0)
        return 0;
    double v = 0;
    auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::fixed);
    // Too many digits give infinity, with the sign applied below.
    if (ec == std::errc::result_out_of_range)
        v = std::numeric_limits<double>::infinity();
    return negative ? -v : v;
}

double lenientNumber(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    return leadingNumber(text.substr(i));
}

std::optional<int64_t> strictWholeNumber(std::string_view text, int64_t lo, int64_t hi)
{
    size_t b = 0, e = text.size();
    while (b < e && isBlank(text[b]))
        ++b;
    while (e > b && isBlank(text[e - 1]))
        --e;
    std::string_view t = text.substr(b, e - b);
    bool negative = false;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        negative = t[0] == '-';
        t.remove_prefix(1);
    }
    if (t.empty())
        return std::nullopt;
    int64_t v = 0;
    for (char c : t) {
        if (!isDigit(c))
            return std::nullopt;
        v = v * 10 + (c - '0');
        if (v > int64_t(1) << 40)   // far beyond every field's range
            return std::nullopt;
    }
    if (negative)
        v = -v;
    // The range applies after the sign: " -42 " in [-100, 100] gives -42, while "+" alone or "4 2"
    // give nothing.
    if (v < lo || v > hi)
        return std::nullopt;
    return v;
}

double roundHalfEven(double v)
{
    double r = std::round(v);   // halves away from zero
    // An exact half goes to the even neighbour by rounding the half value: 2.5 gives 2 ×
    // round(1.25) = 2, 3.5 gives 2 × round(1.75) = 4, -2.5 gives -2.
    if (std::fabs(v - std::trunc(v)) == 0.5)
        r = 2.0 * std::round(v / 2.0);
    return r;
}

std::string inQuotes(std::string_view text)
{
    return "\"" + std::string(text) + "\"";
}
