#pragma once
// Storage that fails the way a player's can: a folder the player may not
// write in, and a disk that is full. The first needs an ordinary user (root
// writes anywhere), the second a disk of its own: each is made in a child
// process of the test, which runs the checks there.
#include <filesystem>
#include <functional>
#include <string>

// Runs `body` in a child process: "" when it ran to its end with no failed
// check (gtest's checks count in the child too), else what went wrong. A body
// may end early with skipInChild().
std::string inChild(const std::function<void()>& body);
// In the child: ends it, reporting that the system allows no such storage.
[[noreturn]] void skipInChild(const std::string& why);
// The note inChild returns for a skipped child starts with this.
inline const char* const kSkippedInChild = "skipped: ";

// In the child: makes it an ordinary user (nobody) owning `tree` and
// everything under it, unless it runs as one already. The folders above
// `tree` must let every user through (as /tmp does).
void becomeOrdinaryUser(const std::filesystem::path& tree);
// In the child: a small empty disk of its own (tmpfs, `bytes` large, in a
// private mount namespace) mounted on the folder `at`.
void mountSmallDisk(const std::filesystem::path& at, size_t bytes);
// Fills the disk holding `filler` up to its last byte with that file.
void fillUpDisk(const std::filesystem::path& filler);
