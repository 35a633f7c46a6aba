#pragma once
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The data files are 8-bit text in Windows-1252 with CR LF line ends. Inside
// the program every text is UTF-8.
std::string fromCp1252(std::string_view bytes);
std::string toCp1252(std::string_view utf8);   // characters outside the code page become '?'

// Reads a text file line by line, as the data files are read: a line ends at
// LF (a CR before it is dropped), the last line may lack its end, and reading
// past the end is an error. Every failure throws GameError naming the file.
class TextReader {
public:
    explicit TextReader(const std::filesystem::path& path);
    bool atEnd();
    std::string readLine();   // UTF-8, without the line end
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    std::ifstream in_;
};

// Writes the lines in Windows-1252, each ending in CR LF. The file is written
// whole under a temporary name in the same folder, flushed to disk and then
// renamed over the target, so a crash or a full disk never leaves half a file.
// Throws GameError naming the file on any failure.
void writeTextFileAtomic(const std::filesystem::path& path, const std::vector<std::string>& lines);
// The bytes writeTextFileAtomic writes.
std::string textFileBytes(const std::vector<std::string>& lines);

// The whole file as bytes; nothing when it cannot be read or is larger than
// `limit` bytes (a file that size is nothing the game wrote or reads).
std::optional<std::string> readFileBytes(const std::filesystem::path& path, uint64_t limit);

// Blanks removed at both ends (spaces and tabs, as the data files use them).
std::string trimBlanks(std::string_view s);

// Character-based slices of a UTF-8 text, as the file formats count columns
// in characters: `from` is 0-based; shorter texts give what there is.
std::string substrFrom(std::string_view s, size_t from);
std::string leftChars(std::string_view s, size_t count);
std::string midChars(std::string_view s, size_t from, size_t count);
