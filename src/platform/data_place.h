#pragma once
#include <filesystem>
#include <string>

// Where the game's files live. Run from its build folder, or from any copy
// whose picture/ is writable, the game works beside the program. Installed
// (programs in bin/, data in share/<package>/, the waiting program in
// libexec/<package>/), it works in the player's own $XDG_DATA_HOME/<package>/,
// whose picture/ is filled from the installed data.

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
    bool installed = false;      // true: appDir is the player's folder, filled from `shipped`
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

// Fills the player's data folder `picture` from the installed data folder
// `shipped`: every shipped file that is not there yet is copied (written
// whole under a temporary name, then renamed; a puzzle's description last, so
// a half-copied puzzle is never listed), none is ever overwritten. A shipped
// puzzle one of whose files (description, bundle, solution, outline) is there
// with other contents belongs to one of the player's own puzzles and is left
// out whole. picture/attesa becomes a link to `waitingProgram`. The waiting
// program, the temporary picture and files ending in ".tmp" are not copied.
// Throws GameError (Italian, naming the file) when the folder cannot be
// created or filled.
void fillPlayerFolder(const std::filesystem::path& shipped, const std::filesystem::path& picture,
                      const std::filesystem::path& waitingProgram);
