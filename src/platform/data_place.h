#pragma once
#include <filesystem>
#include <string>
#include <vector>

// Where the game's files live. Run from its build folder, or from any copy
// whose picture/ is writable, the game works beside the program. Installed
// (programs in bin/, data in share/<package>/, the waiting program in
// libexec/<package>/), it works in the player's own $XDG_DATA_HOME/<package>/,
// whose picture/ lies over the installed picture/: each file is looked up in
// the player's folder first, then in the installed one (common/datafolder.h),
// and everything written goes to the player's folder, made when first needed.
// Nothing is copied.

// The package's name: the folder under share/, libexec/ and the player's
// data folder.
extern const char* const kPackageName;

// The player's own puzzles are numbered from here up in the player's folder,
// far above the numbers of the puzzles that ship, so that a later version's
// new shipped puzzle rarely finds its file names taken.
inline constexpr int kFirstOwnPuzzleNumber = 1000;

// The installed data, found relative to the program's folder (which ends in '/').
std::filesystem::path installedDataFolder(const std::string& programFolder);      // <bin>/../share/<package>/picture
std::filesystem::path installedWaitingProgram(const std::string& programFolder);  // <bin>/../libexec/<package>/attesa

struct DataPlace {
    std::string appDir;          // the program's folder as the game sees it, ending in '/'
    bool installed = false;      // true: appDir is the player's folder, over `shipped`
    std::filesystem::path shipped;          // the installed data folder (installed only)
    std::filesystem::path waitingProgram;   // the installed waiting program (installed only)
    std::string problem;         // not empty: no folder can be chosen; the Italian reason
};

// Decides, from plain values: the program's folder (ending in '/'); whether it
// holds a writable picture/; whether the installed data folder exists beside
// it; $XDG_DATA_HOME and $HOME as set ("" when unset). A relative
// XDG_DATA_HOME is ignored, as the XDG base directory rules say.
DataPlace chooseDataPlace(const std::string& programFolder, bool pictureWritable, bool installedDataExists,
                          const std::string& xdgDataHome, const std::string& home);

// $HOME, or, when it is unset or empty, the account's home folder from the
// system's user database: the game and puzzle-maker go by this one rule.
std::string homeFolder();

// chooseDataPlace for the program in `programFolder` (ending in '/') on this
// computer as it is now: its picture/ writable or not, the installed data
// there or not, $XDG_DATA_HOME and homeFolder().
DataPlace dataPlaceFor(const std::string& programFolder);


// Makes the data folder of `place` the one every lookup sees: installed, the
// player's picture/ over the installed ones (installedDataFolders), with
// the installed waiting program as picture/attesa; else the folder beside the
// program alone.
// Nothing is written; only the record of an earlier version's copies is read.
void useDataPlace(const DataPlace& place);

// The installed data folders, first found wins: `shipped` (the program's
// own), then <dir>/<package>/picture for each absolute folder of
// $XDG_DATA_DIRS (`xdgDataDirs`; its default when empty) that exists.
std::vector<std::filesystem::path> installedDataFolders(const std::filesystem::path& shipped,
                                                        const std::string& xdgDataDirs);

// The record of copies an earlier version kept in the player's picture/ (it
// filled that folder with the installed puzzles); and the files it lists
// that are still unchanged since they were copied, relative to `player`.
// Those are seen through (DataLayers::earlierCopies), so an update of the
// package reaches the player; the player's changes and own files are not.
inline constexpr const char* kEarlierCopiesRecord = ".installati";
std::vector<std::string> earlierCopies(const std::filesystem::path& player);
