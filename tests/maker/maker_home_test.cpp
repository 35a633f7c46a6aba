// puzzle-maker installed and started without HOME (from a service, or
// `env -i`) takes the account's home folder from the system, as the game
// does, instead of giving up.
#include <gtest/gtest.h>

#include <QImage>

#include <pwd.h>
#include <unistd.h>

#include "fixtures.h"
#include "maker_process.h"
#include "platform/data_place.h"
#include "scripted_platform.h"

namespace fs = std::filesystem;

TEST(MakerHome, WithoutHomeTheAccountsHomeFolderIsTheOneTaken)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to run puzzle-maker as an account (nobody) whose home folder it cannot write in";
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const std::string home = nobody->pw_dir;
    ASSERT_FALSE(fs::exists(home)) << "nobody's home folder " << home << " exists: puzzle-maker would write in it";

    // An installed tree: the command in bin/, the data in share/<package>/picture.
    ScriptedPlatform platform;
    const fs::path bin = platform.folder() / "usr" / "bin";
    fs::create_directories(bin);
    fs::copy_file(PUZZLE_MAKER, bin / "puzzle-maker");
    const fs::path shipped = installedDataFolder(bin.string() + "/");
    writeBytes(shipped / "num_schema.txt", "PICTURE_1.txt\r\n000 NO\r\n");
    QImage photo(64, 48, QImage::Format_RGB32);
    photo.fill(Qt::darkCyan);
    ASSERT_TRUE(photo.save(QString::fromStdString((platform.folder() / "foto.png").string())));

    std::string said;
    const std::optional<bool> taken = asOrdinaryUser(platform.folder(), [&] {
        const std::vector<std::string> environment{"PATH=/usr/bin:/bin"};   // no HOME, no XDG_DATA_HOME
        Running maker = startMaker((bin / "puzzle-maker").string(),
                                   {"make", (platform.folder() / "foto.png").string(), "--title", "Foto", "--pieces", "4"},
                                   &environment);
        const auto [status, output] = finish(maker);
        // The player's folder under the account's home: there, not "no folder".
        return status == 1 && output.find(home + "/.local/share/" + kPackageName + "/picture") != std::string::npos;
    });
    ASSERT_TRUE(taken.has_value()) << "could not become an ordinary user";
    EXPECT_TRUE(*taken) << "puzzle-maker did not go to the account's home folder";
}
