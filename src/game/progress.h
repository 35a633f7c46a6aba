#pragma once
// The player's progress on each puzzle: where its pieces lie, kept by the
// game itself apart from the saved layout, one small record per puzzle in the
// folder Platform::progressFolder() names. A record is written a moment after
// pieces move, at every door that replaces the board and when the game is
// ended from outside; loading a puzzle that has one resumes it. Only the
// player's own word drops it: "Ricomincia", "Esci senza salvare".

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "game/game.h"

// One record: the puzzle named by its key and by its content, and where each
// of its pieces lay (Top, Left in whole pixels of the client area).
struct ProgressRecord {
    std::string key;       // the description file's name, as the catalogue lists it
    std::string content;   // puzzleContent() of the puzzle the pieces belong to
    std::vector<std::pair<int16_t, int16_t>> pos;

    bool operator==(const ProgressRecord&) const = default;
};

// The record as it lies on disk (plain text), and back; nothing for bytes
// that are not a whole, well-formed record.
std::string progressRecordText(const ProgressRecord& r);
std::optional<ProgressRecord> parseProgressRecord(std::string_view bytes);

// What defines a puzzle for the positions of its pieces, as a hash: its piece
// count, its description after the title (outline and picture lengths), its
// solution file and its picture bundle. A new title keeps the progress; new
// pieces, places or pictures do not. "" when a file cannot be read.
std::string puzzleContent(const std::filesystem::path& data, const std::string& key);

// The record of puzzle `key` in `folder` (one file per key, the key's case
// not counting).
std::filesystem::path progressFile(const std::filesystem::path& folder, const std::string& key);

// --- the game's use of it ---

// Whether the current puzzle's pieces lie elsewhere than its record (or, with
// none, the load) left them: a record is due.
bool progressDue(const Game& g);

// From now on progress is counted from where the pieces lie (the end of a
// load).
void countProgressFromHere(Game& g);

// The record due now, as recordProgress would write it: its file and bytes;
// nothing when no record is due (or no progress is kept).
struct DueRecord {
    std::filesystem::path file;
    std::string bytes;
};
std::optional<DueRecord> dueRecord(const Game& g);

// Records where the current puzzle's pieces lie, when that is due. With
// `soon` the record may be written off the event loop a moment later; else it
// is on disk when this returns.
void recordProgress(Game& g, bool soon);

// Step 16 of the load, before the saved positions or the deal: the current
// puzzle resumed from its record, when it has a sound one of the same
// content. On the first load a saved layout with "SI" newer than the record
// wins. A record whose puzzle has changed since (an update) is dropped, the
// puzzle is to be dealt (savedLayoutFlag "NO": a layout saved before is of
// the old pieces too) and the player told (form.message); a damaged or
// foreign record is ignored. Returns whether the pieces were put where the
// record says.
bool resumeProgress(Game& g, bool firstLoad);

// "Ricomincia": the current puzzle's record is dropped.
void dropProgress(Game& g);

// "Esci senza salvare": the moves since the last load or save are dropped
// from the record too, so that the next start is the saved layout's: the
// record goes back to where the pieces lay then, or away when the load did
// not come from it.
void forgetMovesSinceLoadOrSave(Game& g);

// The words of an update: the puzzle the player had a game on has changed, so
// its pieces were dealt again.
std::string puzzleUpdatedMessage(const std::string& title);
