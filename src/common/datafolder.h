#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The data folder `picture/` beside the program. Names inside it are looked up
// without regard to case (the data was made on a case-blind file system): the
// exact name first, then a case-insensitive match in the folder.

// The path of `name` inside `folder`: the exact name when it exists, else the
// first entry (in listing order) that matches it without regard to case, else
// folder/name as given (which does not exist).
std::filesystem::path findInFolder(const std::filesystem::path& folder, std::string_view name);

// The names of the ordinary files in `folder`, ordered as the game's folder
// listing is: by name, compared case-insensitively by character code.
// Returns an empty list when the folder cannot be read.
std::vector<std::string> listFolder(const std::filesystem::path& folder);

// ASCII upper-casing, as the name tests of the data folder use it.
std::string upperAscii(std::string_view s);
bool equalsNoCase(std::string_view a, std::string_view b);

// True for a plain file name: not empty, not "." or "..", no '/', '\' or NUL.
// Names read from data files must be plain, so that a puzzle cannot make the
// game open files outside its data folder.
bool isPlainFileName(std::string_view name);
