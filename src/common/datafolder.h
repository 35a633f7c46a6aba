#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

// The data folder `picture/` beside the program. Names inside it are looked up
// without regard to case (the data was made on a case-blind file system): the
// exact name first, then a case-insensitive match in the folder.
//
// Installed, the data folder is layered: the player's own folder over the
// installed one(s). Every lookup and listing below sees the layers as one
// folder, the player's file shadowing an installed one of the same name;
// everything written goes to the player's folder (placeInFolder). The
// platform sets the layers once at start, before any lookup.

struct DataLayers {
    std::filesystem::path top;                  // the player's folder, written to; may not exist yet
    std::vector<std::filesystem::path> below;   // the installed folders, first found wins
    // Files of the top folder's own that live elsewhere (the waiting program),
    // seen under the plain name when the player's folder has none of it.
    std::vector<std::pair<std::string, std::filesystem::path>> extra;
    // Files of the top folder (relative to it, '/' between folders) that an
    // earlier version of the game copied there from an installed folder and
    // nobody changed since: seen through to the installed file where there
    // is one, so that an update reaches the player, until the game writes
    // one of them.
    std::vector<std::string> earlierCopies;
};
void useDataLayers(DataLayers layers);   // an empty top: one plain folder, as beside the program
const DataLayers& dataLayers();

// Whether `folder` is the layered data folder or one inside it.
bool isLayeredFolder(const std::filesystem::path& folder);

// Where a file named `name` of `folder` is written: in the player's folder
// (the top layer), under the name of the player's file that matches it
// without regard to case when there is one, else under `name`. Outside a
// layered folder, findInFolder.
std::filesystem::path placeInFolder(const std::filesystem::path& folder, std::string_view name);

// Makes the player's folder that `folder` stands for when it is missing (the
// first write of a layered folder). Outside a layered folder, nothing.
// False, with the system's error, when it cannot be made.
bool makeLayeredFolder(const std::filesystem::path& folder, std::error_code& ec);

// The path of `name` inside `folder`: the exact name when it exists, else the
// first entry (in listing order) that matches it without regard to case, else
// folder/name as given (which does not exist). In a layered folder, each layer
// in turn; none found gives the name in the top layer.
std::filesystem::path findInFolder(const std::filesystem::path& folder, std::string_view name);

// The names of the ordinary files in `folder`, ordered as the game's folder
// listing is: by name, compared case-insensitively by character code.
// Returns an empty list when the folder cannot be read. In a layered folder,
// the union of the layers, one name for the names alike but for case.
std::vector<std::string> listFolder(const std::filesystem::path& folder);

// ASCII upper-casing, as the name tests of the data folder use it.
std::string upperAscii(std::string_view s);
bool equalsNoCase(std::string_view a, std::string_view b);

// True for a plain file name: not empty, not "." or "..", no '/', '\' or NUL.
// Names read from data files must be plain, so that a puzzle cannot make the
// game open files outside its data folder.
bool isPlainFileName(std::string_view name);
