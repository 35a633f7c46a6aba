/*
 * Converts between the data files' Windows-1252 bytes and UTF-8, reads files line by line through
 * TextReader, and builds and writes whole text files. It also reads a file's bytes under a size
 * limit and slices UTF-8 text by characters. Both conversions share kHigh for bytes 0x80 to 0x9F,
 * and every other byte stands for the code point of the same value. Reading drops a CR and
 * converts each line from Windows-1252; writing converts each line back and ends it with CR LF.
 */
#include "common/textfile.h"

#include "common/errors.h"
#include "common/puzzle_format.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// 0x80..0x9F of Windows-1252; 0 marks the five unassigned codes, which are
// taken as the C1 control of the same value.
constexpr char16_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

void appendUtf8(std::string& out, char32_t c)
{
    // Encodes in one to four bytes chosen by range: a value below 0x800 takes two bytes, 0xC0 with
    // its top five bits and 0x80 with its low six.
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

} // namespace

std::string fromCp1252(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char b : bytes) {
        char32_t c = b;
        // A slot that holds 0 leaves the byte as the C1 control of the same value.
        if (b >= 0x80 && b <= 0x9F && kHigh[b - 0x80] != 0)
            c = kHigh[b - 0x80];
        appendUtf8(out, c);
    }
    return out;
}

std::string toCp1252(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        unsigned char b = s[i];
        char32_t c;
        size_t len;
        // The lead byte gives the length and its payload bits; an invalid lead, a stray
        // continuation byte included, becomes one '?' and the scan moves on by one byte.
        if (b < 0x80) { c = b; len = 1; }
        else if ((b & 0xE0) == 0xC0) { c = b & 0x1F; len = 2; }
        else if ((b & 0xF0) == 0xE0) { c = b & 0x0F; len = 3; }
        else if ((b & 0xF8) == 0xF0) { c = b & 0x07; len = 4; }
        else { out += '?'; ++i; continue; }
        // A sequence cut off by the end of the text gives one '?' and ends the conversion.
        if (i + len > s.size()) { out += '?'; break; }
        bool ok = true;
        for (size_t k = 1; k < len; ++k) {
            unsigned char cb = s[i + k];
            if ((cb & 0xC0) != 0x80) { ok = false; break; }
            c = (c << 6) | (cb & 0x3F);
        }
        if (!ok) { out += '?'; ++i; continue; }
        i += len;
        // ASCII and U+00A0 to U+00FF have the same value as their Windows-1252 byte; any other
        // code point is looked up in kHigh, and one that is not found becomes '?'.
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) { out += char(c); continue; }
        char mapped = '?';
        for (int k = 0; k < 32; ++k)
            if (kHigh[k] != 0 && kHigh[k] == c) { mapped = char(0x80 + k); break; }
        // C1 controls that have no Windows-1252 character map back to their own byte, so such a
        // byte survives fromCp1252 and then toCp1252.
        if (c >= 0x80 && c <= 0x9F && kHigh[c - 0x80] == 0)
            mapped = char(c);
        out += mapped;
    }
    return out;
}

TextReader::TextReader(const std::filesystem::path& path) : path_(path)
{
    std::error_code ec;
    // Checked before opening so that a folder or a missing path gets its own message; opening in
    // binary keeps the CR, which readLine drops itself.
    if (!std::filesystem::is_regular_file(path, ec))
        fail(path.string(), "il file non esiste o non è un file normale.");
    in_.open(path, std::ios::binary);
    if (!in_)
        fail(path.string(), "il file non si può aprire in lettura (" + systemErrorText(errno) + ").");
}

bool TextReader::atEnd()
{
    // Not const because peek can set the stream's eof and fail bits.
    return in_.peek() == std::char_traits<char>::eof();
}

std::string TextReader::readLine()
{
    // Ending here makes reading past the last line an error instead of an empty line, and a bad
    // stream is reported as a read error.
    if (atEnd()) {
        if (in_.bad())
            fail(path_.string(), "errore di lettura.");
        fail(path_.string(), "il file finisce prima del previsto (mancano delle righe).");
    }
    std::string raw;
    // A last line without LF still comes back whole, and the next call then finds the end.
    std::getline(in_, raw, '\n');
    if (in_.bad())
        fail(path_.string(), "errore di lettura.");
    if (!raw.empty() && raw.back() == '\r')
        raw.pop_back();
    return fromCp1252(raw);
}

std::string textFileBytes(const std::vector<std::string>& lines)
{
    std::string data;
    for (const auto& line : lines) {
        data += toCp1252(line);
        // Every line, the last one included, ends in CR LF, and an empty list gives no bytes.
        data += "\r\n";
    }
    return data;
}

void writeTextFileAtomic(const std::filesystem::path& path, const std::vector<std::string>& lines)
{
    writeFileAtomic(path, textFileBytes(lines));
}

std::optional<std::string> readFileBytes(const std::filesystem::path& path, uint64_t limit)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    // The size from stat is checked before any read: with a limit of 100, a 150-byte file gives
    // nothing.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) > limit) {
        ::close(fd);
        return std::nullopt;
    }
    std::string bytes;
    bytes.reserve(size_t(st.st_size));
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // A read interrupted by a signal is retried.
        if (n < 0 && errno == EINTR)
            continue;
        // The total is checked again for each chunk, so a file that grows past the limit after
        // fstat also gives nothing; every return closes the descriptor.
        if (n < 0 || bytes.size() + size_t(std::max<ssize_t>(n, 0)) > limit) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        bytes.append(buf, size_t(n));
    }
    ::close(fd);
    return bytes;
}

std::string trimBlanks(std::string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        --e;
    return std::string(s.substr(b, e - b));
}

namespace {
// Byte offset of the character at index `chars`, or s.size() when past the end.
size_t byteOffset(std::string_view s, size_t chars)
{
    size_t i = 0;
    // Each step passes one lead byte and its continuation bytes: in "àb", three bytes long,
    // character 1 is at byte offset 2.
    while (i < s.size() && chars > 0) {
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
            ++i;
        --chars;
    }
    return i;
}
} // namespace

std::string substrFrom(std::string_view s, size_t from)
{
    return std::string(s.substr(byteOffset(s, from)));
}

std::string leftChars(std::string_view s, size_t count)
{
    return std::string(s.substr(0, byteOffset(s, count)));
}

std::string midChars(std::string_view s, size_t from, size_t count)
{
    size_t b = byteOffset(s, from);
    std::string_view rest = s.substr(b);
    // The count is taken in characters from `from`, over the remaining text.
    return std::string(rest.substr(0, byteOffset(rest, count)));
}
