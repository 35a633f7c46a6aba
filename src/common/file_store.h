#pragma once
#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

// The one small file store for everything the game and the maker write: the
// saved layout, the progress records, the made puzzles. A file is written
// whole under a temporary name beside its place, flushed to disk, renamed
// over its place, and the folder flushed too, so a crash, a kill or a power
// cut leaves the old file or the new one, never half of one. Every
// temporary name is "<name>.<process id>-<count>.tmp": the process's own, so
// two processes never write into each other's, and one of a process that has
// ended is a write cut short, which the next start sweeps away.

// A temporary name beside `target` that is this process's own.
std::filesystem::path temporaryBeside(const std::filesystem::path& target);

// Whether a file name is a temporary one, of this scheme or another
// (anything ending in ".tmp"): never data.
bool isTemporaryName(std::string_view name);

// Writes the bytes whole under a temporary name beside `target`, flushed to
// disk, and returns that name. Throws GameError naming `target` (and leaves
// nothing behind) when it cannot.
std::filesystem::path writeBeside(const std::filesystem::path& target, std::string_view bytes);

// Renames a file written beside its place over `target`, and flushes the
// folder so that the rename survives a power cut. Throws GameError naming
// `target`; the temporary file is removed then.
void moveIntoPlace(const std::filesystem::path& temporary, const std::filesystem::path& target);

// writeBeside, then moveIntoPlace: the file is the old one or the new one.
void writeFileAtomic(const std::filesystem::path& path, std::string_view bytes);

// Flushes a folder's entries (a rename, a removal) to disk.
void syncFolder(const std::filesystem::path& folder);

// Removes the temporary files in `folder` of processes that have ended.
// Nothing else: a running process's are its own, and a folder that cannot be
// read is left as it is.
void sweepTemporaries(const std::filesystem::path& folder);

// A folder's lock, held while a process chooses a new file's name there and
// writes it (the maker, numbering a puzzle). An advisory lock (flock) on a
// file of its own in the folder, which the system lets go when the process
// ends, however it ends. The holder removes the file before it lets go, so
// the folder keeps nothing of it; a process that finds, once it holds the
// lock, that the file is no longer the one in the folder takes the lock
// again on the new one. Throws GameError naming the folder.
class FolderLock {
public:
    explicit FolderLock(const std::filesystem::path& folder);
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock();

private:
    std::filesystem::path path_;
    int fd_ = -1;
};

// A set of files (a puzzle's), each written whole beside its place first and
// moved into place only once all are written: a failure on the way (a full
// disk, say) leaves the folder as it was, and an earlier set of the same
// names whole. The names written beside are this process's own, so two
// writers at once never write into each other's.
class StagedFiles {
public:
    StagedFiles() = default;
    StagedFiles(const StagedFiles&) = delete;
    StagedFiles& operator=(const StagedFiles&) = delete;
    ~StagedFiles();   // what was written beside and not moved goes

    // Writes `bytes` beside `target` (writeBeside). Throws GameError naming
    // `target`, also when a folder stands in its place.
    void add(const std::filesystem::path& target, std::string_view bytes);

    // Moves the files into place, one rename at a time. Every file a rename
    // would replace is kept first under a name beside it (a second link to
    // it, or a copy), so that when a later rename fails the files already
    // moved are put back: the folder then holds the earlier set whole, or the
    // new one, never a mix. Then the folders are flushed. Throws GameError.
    void commit();

private:
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> files_;   // place, written beside
};
