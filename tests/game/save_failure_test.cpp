// "Salva schema ed esci" on storage that fails: the player is told why, the
// game stays open with every piece where it was, the saved layout is left as
// it was (never half-written), and once the storage is mended the same
// command saves and ends the game.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

#include "failing_storage.h"
#include "fixtures.h"
#include "handlers.h"
#include "scripted_platform.h"

namespace fs = std::filesystem;

namespace {

// prepare runs before the game starts, breakIt just before the first save, and mend before the
// second save.
struct StorageFault {
    const char* name;
    const char* reason;   // as the player reads it
    void (*prepare)(const fs::path& programFolder);   // before the game starts
    void (*breakIt)(const fs::path& data);
    void (*mend)(const fs::path& data);
};

// Lets gtest print a fault by its name.
void PrintTo(const StorageFault& f, std::ostream* os) { *os << f.name; }

// Ignoring SIGXFSZ makes a write past the size limit fail instead of killing the process. A limit
// of 100 bytes stops the layout part-way, and mend raises the soft limit back to the hard one.
const StorageFault kFaults[] = {
    {"ReadOnlyFolder", "permesso negato", [](const fs::path& folder) { becomeOrdinaryUser(folder); },
     [](const fs::path& data) { ASSERT_EQ(::chmod(data.c_str(), 0555), 0); },
     [](const fs::path& data) { ASSERT_EQ(::chmod(data.c_str(), 0755), 0); }},
    {"FullDisk", "il disco è pieno", [](const fs::path& folder) { mountSmallDisk(folder, 1 << 20); },
     [](const fs::path& data) { fillUpDisk(data / "riempitivo"); },
     [](const fs::path& data) { fs::remove(data / "riempitivo"); }},
    // The file stops growing half-way: a write that fails after the first bytes.
    {"FileSizeLimit", "il file è troppo grande", [](const fs::path&) { std::signal(SIGXFSZ, SIG_IGN); },
     [](const fs::path&) {
         rlimit limit{};
         ::getrlimit(RLIMIT_FSIZE, &limit);
         limit.rlim_cur = 100;
         ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
     },
     [](const fs::path&) {
         rlimit limit{};
         ::getrlimit(RLIMIT_FSIZE, &limit);
         limit.rlim_cur = limit.rlim_max;
         ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
     }},
};

// Distinct places for n pieces: piece i at (400 + 3·i, 100 + i).
std::vector<std::pair<int, int>> positions(int n)
{
    std::vector<std::pair<int, int>> pos;
    for (int i = 0; i < n; ++i)
        pos.push_back({400 + 3 * i, 100 + i});
    return pos;
}

// Names of .tmp files left in the data folder. A failed save must leave none.
std::vector<std::string> leftovers(const fs::path& data)
{
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(data))
        if (e.path().extension() == ".tmp")
            out.push_back(e.path().filename().string());
    return out;
}

class SaveFails : public ::testing::TestWithParam<StorageFault> {};

} // namespace

TEST_P(SaveFails, ThePlayerIsToldWhyAndSavesOnceTheStorageIsMended)
{
    ScriptedPlatform p;
    const StorageFault& fault = GetParam();
    // An outcome starting with kSkippedInChild skips the test. Any other outcome must be empty.
    const std::string outcome = inChild([&] {
        fault.prepare(p.folder());
        fs::create_directories(p.data());
        FixturePuzzle puzzle;
        puzzle.pieces = 24;
        writePuzzle(p.data(), puzzle);
        std::vector<std::pair<int, int>> pos = positions(24);
        writeSavedLayoutFile(p.data(), "PICTURE_1.txt", 24, "NO", pos);
        const fs::path layout = p.data() / "num_schema.txt";
        const std::string before = readBytes(layout);

        Game g(p);
        Form_Activate(g);
        // The places are then read back from the form, so pos is exactly what the later successful
        // save must write.
        g.form.Image1[5].move(612, 233);   // the player's last move
        pos.clear();
        for (int i = 0; i < 24; ++i)
            pos.push_back({int(g.form.Image1[i].top), int(g.form.Image1[i].left)});

        fault.breakIt(p.data());
        mnuSalvaSchema_Click(g);
        EXPECT_FALSE(p.ended) << "the game ended without its layout";
        EXPECT_TRUE(p.fatalMessages.empty());
        const std::string& m = g.form.message;
        // rfind at 0 checks that the message begins with this line.
        EXPECT_EQ(m.rfind("Lo schema non è stato salvato.\n", 0), 0u) << m;
        EXPECT_NE(m.find("File \"" + layout.string() + "\": il file non si può scrivere (" + fault.reason + ")."),
                  std::string::npos)
            << m;
        EXPECT_NE(m.find("Il gioco resta aperto"), std::string::npos) << m;
        // The failed save leaves the old bytes in place and, below, no temporary file behind.
        EXPECT_EQ(readBytes(layout), before);
        EXPECT_EQ(leftovers(p.data()), std::vector<std::string>{});
        EXPECT_EQ(g.form.Image1[5].left, 612);
        // The moves still count as unsaved, so nothing the player did is lost.
        EXPECT_TRUE(piecesMovedSinceLoadOrSave(g));

        fault.mend(p.data());
        g.form.message.clear();
        mnuSalvaSchema_Click(g);
        EXPECT_TRUE(p.ended);
        EXPECT_EQ(g.form.message, "");
        // The mended save writes every current place, flagged SI.
        EXPECT_EQ(readBytes(layout), savedLayoutText("PICTURE_1.txt", 24, "SI", pos));
        EXPECT_FALSE(piecesMovedSinceLoadOrSave(g));
    });
    if (outcome.rfind(kSkippedInChild, 0) == 0)
        GTEST_SKIP() << outcome;
    EXPECT_EQ(outcome, "");
}

// Each instance is named after its fault.
INSTANTIATE_TEST_SUITE_P(, SaveFails, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<StorageFault>& info) { return std::string(info.param.name); });
