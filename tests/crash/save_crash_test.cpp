// The saved layout and the progress records survive a crash: a helper
// program starts the game on a real data folder and saves the layout (or
// records the progress on a puzzle) over and over; it is killed (SIGKILL) at
// a random moment, many times. Every time, the file must be the one of the
// last generation that was saved or of one after it, whole, and the game must
// start on it with every piece where that file puts it, and sweep the
// temporary file a kill left behind.
//
// PUZZLE_CRASH_ROUNDS sets the number of kills.

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <poll.h>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

#include "common/errors.h"
#include "fixtures.h"
#include "game/progress.h"
#include "handlers.h"
#include "helper/generation.h"
#include "scripted_platform.h"

namespace fs = std::filesystem;

namespace {

// The helper, started with its output on a pipe.
struct Helper {
    pid_t pid = -1;
    int out = -1;
};

Helper startHelper(const std::string& folder, uint64_t k, const std::string& progress)
{
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    const std::string generationText = std::to_string(k);
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        if (progress.empty())
            execl(PUZZLE_SAVE_LOOP, PUZZLE_SAVE_LOOP, folder.c_str(), generationText.c_str(), (char*)nullptr);
        else
            execl(PUZZLE_SAVE_LOOP, PUZZLE_SAVE_LOOP, folder.c_str(), generationText.c_str(), progress.c_str(),
                  (char*)nullptr);
        _exit(127);
    }
    close(fds[1]);
    return {pid, fds[0]};
}

// The helper's first line ("ready" once the game has started), or what it
// said instead; empty when it said nothing within 60 s.
std::string firstLine(int fd)
{
    std::string line;
    pollfd p{fd, POLLIN, 0};
    while (line.find('\n') == std::string::npos) {
        if (poll(&p, 1, 60000) <= 0)
            break;
        char buf[256];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        line.append(buf, size_t(n));
    }
    return line.substr(0, line.find('\n'));
}

// What a helper writes over and over: the file, the generation a whole one
// holds, and the extra argument that makes the helper write it.
struct Written {
    const char* what;
    fs::path file;
    std::string progress;   // the helper's progress folder, or "" for the saved layout
    std::function<std::optional<uint64_t>(const std::string&)> generationIn;
};

void killWhileWriting(ScriptedPlatform& p, const Written& written)
{
    const char* roundsText = std::getenv("PUZZLE_CRASH_ROUNDS");
    const int rounds = roundsText && *roundsText ? std::atoi(roundsText) : 150;
    const unsigned seed = std::random_device{}();
    std::cout << written.what << ": kill timing seed " << seed << std::endl;
    std::mt19937 rng(seed);

    uint64_t k = 0;
    int advanced = 0, killedMidWrite = 0;
    // The kill lands from 0 to `window` microseconds after the game is ready;
    // the window follows how fast the helper saves, so kills fall both before
    // the first save and among later ones.
    int window = 20000;
    std::vector<fs::path> leftovers;   // temporary files a killed helper left
    for (int round = 0; round < rounds; ++round) {
        Helper h = startHelper(p.programFolder(), k, written.progress);
        const std::string said = firstLine(h.out);
        if (said != "ready") {
            kill(h.pid, SIGKILL);
            waitpid(h.pid, nullptr, 0);
            close(h.out);
            FAIL() << "round " << round << ": the game did not start on the " << written.what << " of generation "
                   << k << ": " << said;
        }
        // The start swept what the last kill left.
        for (const fs::path& f : leftovers)
            EXPECT_FALSE(fs::exists(f)) << "round " << round << ": the start left " << f;
        usleep(useconds_t(std::uniform_int_distribution<int>(0, window)(rng)));
        kill(h.pid, SIGKILL);
        int status = 0;
        waitpid(h.pid, &status, 0);
        close(h.out);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "round " << round << ": the helper ended by itself";

        // A temporary file of this helper's: the kill fell inside a save.
        leftovers.clear();
        const std::string own = written.file.filename().string() + "." + std::to_string(h.pid) + "-";
        for (const auto& e : fs::directory_iterator(written.file.parent_path())) {
            const std::string name = e.path().filename().string();
            if (name.rfind(own, 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0)
                leftovers.push_back(e.path());
        }
        if (!leftovers.empty())
            ++killedMidWrite;

        // The old file or a newer one, whole.
        const std::string bytes = readBytes(written.file);
        const auto found = written.generationIn(bytes);
        ASSERT_TRUE(found.has_value()) << "round " << round << ", seed " << seed << ": the " << written.what
                                       << " is no whole one after generation " << k << ":\n"
                                       << bytes;
        ASSERT_GE(*found, k) << "round " << round << ": an older " << written.what << " came back";
        if (*found > k)
            ++advanced;
        k = *found;

        // The game starts on it, every piece where the file says. (The next
        // round's helper starts on it too.)
        if (round % 10 == 0 || round == rounds - 1) {
            Game g(p);
            ASSERT_NO_THROW(Form_Activate(g)) << "round " << round;
            const Generation expected = generation(k);
            ASSERT_EQ(g.state.currentPuzzle, expected.key);
            ASSERT_EQ(g.state.pieceCount, expected.count);
            for (int i = 0; i < expected.count; ++i) {
                EXPECT_EQ(g.form.Image1[i].top, expected.positions[size_t(i)].first) << "piece " << i;
                EXPECT_EQ(g.form.Image1[i].left, expected.positions[size_t(i)].second) << "piece " << i;
            }
        }

        // Fewer saves per round than wanted: wait longer; many: shorter.
        if (round > 0 && round % 10 == 0)
            window = advanced * 10 < round * 5 ? std::min(window * 2, 500000) : std::max(window / 2, 2000);
    }
    std::cout << rounds << " kills: " << advanced << " left a newer " << written.what << ", " << rounds - advanced
              << " the old one; " << killedMidWrite << " interrupted a save (temporary file left); " << k
              << " generations in all" << std::endl;
    // Kills must have fallen among saves, or the test proved nothing.
    EXPECT_GT(advanced, 0);
    EXPECT_GT(killedMidWrite, 0);
}

// Puzzle 1 with 24 pieces, puzzle 2 with 3, the saved layout of generation 0.
void writePuzzles(ScriptedPlatform& p)
{
    FixturePuzzle one;
    one.pieces = 24;
    writePuzzle(p.data(), one);
    FixturePuzzle two;
    two.key = "PICTURE_2.txt";
    two.pieces = 3;
    writePuzzle(p.data(), two);
    writeBytes(p.data() / "num_schema.txt", generationBytes(0));
}

} // namespace

TEST(SaveCrash, KilledWhileSavingLeavesTheOldOrTheNewFileWholeAndTheGameStartsOnIt)
{
    ScriptedPlatform p;
    writePuzzles(p);
    killWhileWriting(p, {"saved layout", p.data() / "num_schema.txt", "", generationOf});
}

TEST(SaveCrash, KilledWhileRecordingProgressLeavesTheOldOrTheNewRecordWholeAndTheGameResumesIt)
{
    ScriptedPlatform p;
    writePuzzles(p);
    p.progress = (p.folder() / "progressi").string();
    const std::string content = puzzleContent(p.data(), "PICTURE_1.txt");
    ASSERT_FALSE(content.empty());
    // The record of generation k holds puzzle 1's content and generation k's places.
    auto generationIn = [&](const std::string& bytes) -> std::optional<uint64_t> {
        const auto record = parseProgressRecord(bytes);
        if (!record || record->key != "PICTURE_1.txt" || record->content != content || record->pos.size() != 24)
            return std::nullopt;
        const uint64_t k = uint64_t(record->pos[0].first - 10) + 500 * uint64_t(record->pos[0].second - 300);
        const Generation g = generation(k);
        for (size_t i = 0; i < 24; ++i)
            if (record->pos[i] != std::pair<int16_t, int16_t>(int16_t(g.positions[i].first),
                                                              int16_t(g.positions[i].second)))
                return std::nullopt;
        return k;
    };
    // Generation 0 is the saved layout's; the first record the helper makes is generation 2.
    fs::create_directories(p.progress);
    std::vector<std::pair<int16_t, int16_t>> first;
    for (auto [top, left] : generation(0).positions)
        first.emplace_back(int16_t(top), int16_t(left));
    writeBytes(progressFile(p.progress, "PICTURE_1.txt"), progressRecordText({"PICTURE_1.txt", content, first}));
    killWhileWriting(p, {"progress record", progressFile(p.progress, "PICTURE_1.txt"), p.progress, generationIn});
}
