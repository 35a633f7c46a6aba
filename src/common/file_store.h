#pragma once
#include <filesystem>
#include <string_view>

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
