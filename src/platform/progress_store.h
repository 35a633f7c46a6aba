#pragma once
// Writing the player's progress records: whole and atomic, off the event loop
// when the game asks for it soon, in the order asked.

#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// Writes `bytes` as `file` atomically (its folder made when needed), or
// removes the file when there are none, the removal made durable too.
// Throws GameError naming the file and the system's reason.
void storeProgressNow(const std::filesystem::path& file, const std::optional<std::string>& bytes);

// One thread that writes records in the background. A store of a file still
// waiting replaces the waiting one (only the latest positions matter); a
// store that is not `soon` returns once it and every earlier one are on disk.
// A record that cannot be written is reported once on standard error and
// left as it was: progress never stops the game.
class ProgressWriter {
public:
    ProgressWriter() = default;
    ~ProgressWriter();   // writes what is waiting, then ends the thread
    ProgressWriter(const ProgressWriter&) = delete;
    ProgressWriter& operator=(const ProgressWriter&) = delete;

    void store(const std::filesystem::path& file, std::optional<std::string> bytes, bool soon);
    // Returns once everything stored so far is on disk.
    void flush();

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::map<std::filesystem::path, std::optional<std::string>> waiting_;
    bool writing_ = false;
    bool stopping_ = false;
    std::thread thread_;   // started with the first store
};
