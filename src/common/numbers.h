#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Number reading shared by the readers of the data files.

// A decimal number read from the text's start: an optional sign, digits, an
// optional point followed by digits; reading stops at the first character that
// cannot continue the number. No number at the start gives 0. Nothing is
// skipped, not even blanks.
double leadingNumber(std::string_view text);

// The lenient reading: blanks before the number are skipped, then as
// leadingNumber.
double lenientNumber(std::string_view text);

// The strict reading of a whole number: blanks around it allowed, an optional
// sign, at least one digit and nothing else. Empty when the text is not such a
// number or does not fit in [lo, hi].
std::optional<int64_t> strictWholeNumber(std::string_view text, int64_t lo, int64_t hi);

// Rounds to the nearest whole number, a fraction of exactly one half going to
// the even neighbour (2.5 -> 2, 3.5 -> 4).
double roundHalfEven(double v);

// The value in quotes, for messages naming a field as it was read.
std::string inQuotes(std::string_view text);
