/*
 * Writes or removes the player's progress files, either directly or through one background thread.
 * storeProgressNow does the work: it writes the bytes atomically, or unlinks the file when there
 * are none. Platform::storeProgress calls it on the caller's thread and only prints failures.
 * ProgressWriter keeps the latest record for each path in waiting_. A worker thread, started by
 * the first store, takes the records out one at a time and writes each with the mutex released.
 * flush and the destructor wait on that thread.
 */
#include "platform/progress_store.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

#include "common/errors.h"
#include "common/file_store.h"
#include "common/puzzle_format.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

void storeProgressNow(const fs::path& file, const std::optional<std::string>& bytes)
{
    if (bytes) {
        std::error_code ec;
        fs::create_directories(file.parent_path(), ec);
        if (ec)
            fail(file.parent_path().string(), "la cartella non si può creare (" + systemErrorText(ec) + ").");
        writeFileAtomic(file, *bytes);
        return;
    }
    // A file that is already gone (ENOENT) counts as removed and returns before the folder sync.
    if (::unlink(file.c_str()) != 0) {
        if (errno == ENOENT)
            return;
        fail(file.string(), "il file non si può togliere (" + systemErrorText(errno) + ").");
    }
    // The removal survives a power cut as a rename does.
    syncFolder(file.parent_path());
}

void Platform::storeProgress(const fs::path& file, std::optional<std::string> bytes, bool)
{
    try {
        storeProgressNow(file, bytes);
    } catch (const GameError& e) {
        std::fprintf(stderr, "puzzle: il progresso non è stato salvato: %s\n", e.message().c_str());
    }
}

ProgressWriter::~ProgressWriter()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void ProgressWriter::store(const fs::path& file, std::optional<std::string> bytes, bool soon)
{
    {
        std::lock_guard lock(mutex_);
        waiting_[file] = std::move(bytes);
        // The thread is started under the lock, so two first stores cannot both start one.
        if (!thread_.joinable())
            thread_ = std::thread([this] { run(); });
    }
    wake_.notify_all();
    if (!soon)
        flush();
}

void ProgressWriter::flush()
{
    std::unique_lock lock(mutex_);
    // idle_ is notified only after a write finishes with nothing left waiting, so this cannot
    // return between the extract and the write landing.
    idle_.wait(lock, [this] { return waiting_.empty() && !writing_; });
}

void ProgressWriter::run()
{
    std::unique_lock lock(mutex_);
    std::string reported;   // the last failure told, not told again at every record
    for (;;) {
        // After stopping_ is set, records still waiting are written first; the loop returns only
        // once the map is empty.
        wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
        if (waiting_.empty()) {
            if (stopping_)
                return;
            continue;
        }
        // The entry taken is the first in the map's path order.
        auto next = waiting_.extract(waiting_.begin());
        writing_ = true;
        lock.unlock();
        std::string failure;
        try {
            storeProgressNow(next.key(), next.mapped());
        } catch (const GameError& e) {
            failure = e.message();
        }
        if (!failure.empty() && failure != reported)
            std::fprintf(stderr, "puzzle: il progresso non è stato salvato: %s\n", failure.c_str());
        // A success clears reported, so the same failure after a success is printed again.
        reported = failure;
        lock.lock();
        writing_ = false;
        if (waiting_.empty())
            idle_.notify_all();
    }
}
