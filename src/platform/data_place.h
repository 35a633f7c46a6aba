#pragma once
#include <filesystem>
#include <string>
#include <vector>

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

// $HOME, or, when it is unset or empty, the account's home folder from the
// system's user database: the game and puzzle-maker go by this one rule.
std::string homeFolder();

// chooseDataPlace for the program in `programFolder` (ending in '/') on this
// computer as it is now: its picture/ writable or not, the installed data
// there or not, $XDG_DATA_HOME and homeFolder().
DataPlace dataPlaceFor(const std::string& programFolder);

// The files of puzzle `key` (its description file's name) in the data folder
// `folder`, those that are there, as paths relative to it: every file whose
// name begins, without regard to case, with the key up to its extension and a
// dot (PICTURE_7.txt, PICTURE_7.gif, companions such as PICTURE_7.hd.jpg),
// the solution file, and the outline in maschere/ that the description names.
// The description comes last. Half-written files (".tmp") are none of them.
std::vector<std::filesystem::path> filesOfPuzzle(const std::filesystem::path& folder, const std::string& key);

// The record, in the player's data folder, of what the fill copied there: a
// file's contents as copied, so that a file the player has not changed is
// told from one they have.
extern const char* const kInstalledRecordName;

// Fills the player's data folder `picture` from the installed data folder
// `shipped`, at every start:
// * what is not there yet is copied, the saved layout num_schema.txt included;
// * a shipped puzzle the player has not changed (its files are the ones an
//   installed version put there) follows the installed version: when that
//   differs, or the player's copy is incomplete, all its files are replaced
//   together (the description removed first and put back last, so a puzzle
//   is never listed half-replaced); a shipped file of another kind (the
//   sounds) follows it the same way;
// * a puzzle or file the player changed, or one of the player's own under a
//   shipped name, is left as it is; so is the saved layout once it exists.
// Every file is written whole under a name of this process's own beside its
// place, then renamed, so two starts filling at once never fail. When
// `picture` is the installed folder itself (installed into the player's own
// home), nothing is copied. picture/attesa becomes a link to
// `waitingProgram`. Throws GameError (Italian, naming the file and the
// system's reason) when the folder cannot be created or filled; what was
// there stays whole.
void fillPlayerFolder(const std::filesystem::path& shipped, const std::filesystem::path& picture,
                      const std::filesystem::path& waitingProgram);
