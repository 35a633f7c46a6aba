// The Debian package as a player gets it (see installed.h): the first start
// fills the player's folder, the maker adds to it, and a home that cannot
// hold it ends with the message.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "installed.h"

TEST_F(Installed, FirstStartFillsThePlayersFolderAndASavedLayoutComesBack)
{
    const PuzzleFiles first = PuzzleFiles::read(shipped(), "PICTURE_1.txt");
    SavedLayout saved;
    {
        GameSession game(*gX, name_ + "-first", run());
        startAndWait(game);
        EXPECT_EQ(game.title(), "Puzzle: " + first.title);
        game.save(game.windowShot(), name_ + "-first");

        // The player's folder holds every shipped puzzle, owned by the player,
        // and the waiting program is the installed one.
        for (const auto& e : fs::directory_iterator(shipped())) {
            const std::string name = e.path().filename().string();
            if (e.is_regular_file()) {
                EXPECT_EQ(readFile(game.dataFolder() / name), readFile(e.path())) << name;
            }
        }
        EXPECT_EQ(fs::read_symlink(game.dataFolder() / "attesa"), root_ / "usr/libexec" / kPackage / "attesa");
        struct stat st {};
        ASSERT_EQ(stat((game.dataFolder() / "PICTURE_1.gif").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, uid_ ? uid_ : geteuid());

        const QImage dealt = game.settledCanvas();
        game.clickMenu(kMenuSalva);
        EXPECT_EQ(game.waitExit(10s), std::optional<int>(0)) << "\"Salva schema ed esci\" did not end the game";
        saved = SavedLayout::parse(readFile(game.layoutFile()));
        EXPECT_EQ(saved.puzzle, "PICTURE_1.txt");
        EXPECT_EQ(saved.flag, "SI");
        ASSERT_EQ(saved.pos.size(), first.pieces.size());
        // What was written is what the player saw.
        EXPECT_EQ(checkPiecesShown(dealt, first.pieces, saved.pos, indexOrder(saved.pos.size()), 0.98), "");
    }
    {
        GameSession game(*gX, name_ + "-second", run());
        startAndWait(game);
        EXPECT_EQ(game.title(), "Puzzle: " + first.title);
        const QImage restored = game.settledCanvas();
        game.save(game.windowShot(), name_ + "-second");
        EXPECT_EQ(checkPiecesShown(restored, first.pieces, saved.pos, indexOrder(saved.pos.size()), 0.98), "")
            << "the saved layout did not come back";
        gX->requestClose(game.mainWindow().id);
        EXPECT_EQ(game.waitExit(10s), std::optional<int>(0));
    }
}

TEST_F(Installed, ThePuzzleMakerAddsToThePlayersFolderFromNumberOneThousand)
{
    const fs::path photo = home_ / "foto.jpg";
    fs::copy_file(fs::path(PUZZLE_SOURCE_DIR) / "assets/photos/ladybird.jpg", photo);
    if (uid_ != 0) {
        ASSERT_EQ(chown(photo.c_str(), uid_, gid_), 0);
    }
    const std::vector<std::pair<std::string, std::string>> env = {{"HOME", home_.string()},
                                                                   {"QT_QPA_PLATFORM", "offscreen"}};
    const std::string maker = (root_ / "usr/bin/puzzle-maker").string();
    ASSERT_EQ(runCommand({maker, "make", photo.string(), "--title", "Mia foto", "--pieces", "12", "--seed", "7"},
                         uid_, gid_, env),
              0);
    const fs::path data = run().dataFolder;
    EXPECT_EQ(PuzzleFiles::read(data, "PICTURE_1000.txt").title, "Mia foto");
    EXPECT_TRUE(fs::exists(data / "PICTURE_1.txt")) << "the maker did not fill the folder as the game does";
    EXPECT_EQ(runCommand({maker, "check", data.string()}, uid_, gid_, env), 0);
}

TEST_F(Installed, AHomeThatCannotHoldTheDataEndsWithTheMessage)
{
    fs::permissions(home_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    GameSession game(*gX, name_, run());
    game.start();
    const XServer::TopWindow box = game.waitForMessageBox();
    ASSERT_TRUE(box.id) << "no message box; the game " << (game.running() ? "still runs" : "ended");
    pause(200ms);
    game.save(gX->grab(box.rect), name_ + "-message");
    EXPECT_EQ(game.mainWindow().name.rfind("Puzzle: ", 0), std::string::npos);
    const auto status = game.acknowledge(box);
    ASSERT_TRUE(status.has_value()) << "the game did not end after the message";
    EXPECT_NE(*status, 0);
    EXPECT_FALSE(fs::exists(home_ / ".local"));
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "uso: test_installed PACCHETTO.deb\n");
        return 2;
    }
    gDeb = fs::absolute(argv[1]);
    ::testing::AddGlobalTestEnvironment(new XEnvironment);
    return RUN_ALL_TESTS();
}
