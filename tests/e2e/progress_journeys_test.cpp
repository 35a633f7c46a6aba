// The player's progress on each puzzle, with the real game in a private X
// server: pieces moved on a puzzle are where the player left them when the
// puzzle comes back, through every door that replaces the board and every
// way the game can be ended from outside; "Ricomincia" and "Esci senza
// salvare" are the player's word to drop them; a puzzle that changed under
// its progress is dealt with a word; photos handed over while the photo
// dialog is open wait their turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <sstream>

#include "game_session.h"
#include "x_environment.h"

namespace {

constexpr int kMenuSoluzione = 0, kMenuNuovo = 1, kMenuRicomincia = 2;

// The first two and the last piece of the smallest puzzle, moved onto the
// empty board beside their own places (too far to snap).
const std::vector<int> kMoved = {0, 1, 23};
QPoint movedSpot(const PuzzleFiles& d, int k) { return d.solution[size_t(k)] + QPoint(45, 35); }

// A second start of the game in `game`'s folder and environment, naming a
// photo: it hands the photo to the running game and ends. Its exit status.
int handOver(GameSession& game, const fs::path& photo)
{
    const pid_t pid = spawnAs({(game.root() / "puzzle").string(), photo.string()}, 0, 0,
                              {{"DISPLAY", gX->displayName()},
                               {"QT_QPA_PLATFORM", "xcb"},
                               {"XDG_RUNTIME_DIR", (game.root() / "run").string()},
                               {"PULSE_SERVER", "unix:" + (game.root() / "run" / "no-sound-server").string()}},
                              game.root());
    return waitChild(pid, 30000);
}

// Whether a progress record on disk puts every piece where `where` has it
// (its lines: four of heading, then "Top Left" a piece).
bool recordHolds(const fs::path& record, const std::vector<QPoint>& where)
{
    std::error_code ec;
    if (!fs::exists(record, ec))
        return false;
    std::istringstream in(readFile(record));
    std::string line;
    for (int n = 0; n < 4; ++n)
        std::getline(in, line);
    for (const QPoint& p : where) {
        int top = 0, left = 0;
        if (!std::getline(in, line) || std::sscanf(line.c_str(), "%d %d", &top, &left) != 2 || top != p.y() ||
            left != p.x())
            return false;
    }
    return true;
}

// The centre of the longest caption among the buttons at the foot of a
// question ("Esci senza salvare" among "Salva ed esci" and "Annulla"), in the
// picture's coordinates; (-1, -1) when it shows no row of three.
QPoint widestButtonText(const QImage& box)
{
    // The lowest band of text: the buttons' captions (their frames are grey,
    // the text near black).
    constexpr int kText = 60;
    int bottom = -1, top = -1;
    auto darkRow = [&](int y) {
        for (int x = 4; x < box.width() - 4; ++x)
            if (qGray(box.pixel(x, y)) < kText)
                return true;
        return false;
    };
    for (int y = box.height() - 4; y > box.height() / 2; --y) {
        if (darkRow(y)) {
            if (bottom < 0)
                bottom = y;
            top = y;
        } else if (bottom >= 0) {
            break;
        }
    }
    if (bottom < 0)
        return {-1, -1};
    std::vector<bool> dark(size_t(box.width()), false);
    for (int x = 0; x < box.width(); ++x)
        for (int y = top; y <= bottom; ++y)
            if (qGray(box.pixel(x, y)) < kText)
                dark[size_t(x)] = true;
    // Words of one caption lie a blank apart; captions a button's padding.
    const auto captions = clusters(dark, 12);
    if (captions.size() != 3)
        return {-1, -1};
    const auto widest = *std::max_element(captions.begin(), captions.end(), [](auto a, auto b) {
        return a.second - a.first < b.second - b.first;
    });
    return {(widest.first + widest.second) / 2, (top + bottom) / 2};
}

class Progress : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(gX, nullptr);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        name_ = std::string(info->test_suite_name()) + "." + info->name();
        std::replace(name_.begin(), name_.end(), '/', '_');
    }

    // A game on the smallest puzzle laid out on the grid and saved with "SI".
    std::unique_ptr<GameSession> startOnGrid(XServer& x)
    {
        auto game = std::make_unique<GameSession>(x, name_);
        saved_ = SavedLayout{"PICTURE_1.txt", "SI", gridLayout(smallest())};
        writeFile(game->layoutFile(), saved_.text());
        game->start();
        std::string why;
        EXPECT_TRUE(game->waitReady(why)) << why;
        return game;
    }

    // The player moves kMoved onto the board; `where` follows them.
    void movePieces(GameSession& game, std::vector<QPoint>& where)
    {
        const PuzzleFiles& d = smallest();
        where = saved_.pos;
        std::vector<int> order = indexOrder(d.pieces.size());
        for (int k : kMoved) {
            const QPoint grab = grabPoint(d.pieces[size_t(k)]);
            ASSERT_GE(grab.x(), 0);
            game.drag(where[size_t(k)] + grab, movedSpot(d, k) + grab);
            where[size_t(k)] = movedSpot(d, k);
            order.erase(std::find(order.begin(), order.end(), k));
            order.push_back(k);   // a dragged piece comes to the front
        }
        moved_ = where;
        std::string shown;
        ASSERT_TRUE(waitFor(
            [&] {
                shown = checkPiecesShown(game.canvas(), d.pieces, where, order, 0.99);
                return shown.empty();
            },
            5s))
            << shown;
    }

    // The game shows the smallest puzzle with every piece where `where` has it.
    void expectShown(GameSession& game, const std::vector<QPoint>& where, const std::string& what)
    {
        const PuzzleFiles& d = smallest();
        ASSERT_TRUE(waitFor([&] { return game.title() == "Puzzle: " + d.title; }, 10s)) << game.title();
        game.waitForWaitingProgram();
        const QImage shot = game.settledCanvas();
        game.save(shot, name_ + "-" + what);
        EXPECT_EQ(checkPiecesShown(shot, d.pieces, where, indexOrder(d.pieces.size()), 0.98), "") << what;
    }

public:
    // Where the pieces lie after movePieces.
    const std::vector<QPoint>& moved() const { return moved_; }

    // Chooses the puzzle listed at `row` (0: the first puzzle).
    void chooseInTheList(GameSession& game, size_t row)
    {
        game.clickMenu(kMenuNuovo);
        std::vector<std::pair<int, int>> rows;
        // Every puzzle, then "Una tua foto…".
        const size_t count = catalogue(game.dataFolder()).size() + 1;
        ASSERT_TRUE(listShows(game, count, rows)) << "the list shows " << rows.size() << " lines for " << count;
        clickListRow(game, rows[row]);
    }

    // The photo dialog, once it shows.
    XServer::TopWindow photoDialog(GameSession& game, std::chrono::milliseconds timeout = 10s)
    {
        return game.waitForDialog("Gioca con la tua foto", timeout);
    }

    fs::path progressFolder(GameSession& game) { return game.dataFolder() / "progressi"; }

protected:
    std::string name_;
    SavedLayout saved_;
    std::vector<QPoint> moved_;
};

// --- Every door ---

// How the board is left: by another puzzle (the game goes on), or by the
// game's end (the next start comes on the same folder).
struct Door {
    const char* name;
    bool ends;
    std::function<void(Progress&, GameSession&)> go;
    // The display gone or the window destroyed: the game saves the layout as
    // the end of a desktop session does. Otherwise the saved layout stays
    // what the player last saved.
    bool savesAsAtSessionEnd = false;
};

class ThroughEveryDoor : public Progress, public ::testing::WithParamInterface<Door> {};

TEST_P(ThroughEveryDoor, MovedPiecesAreWhereThePlayerLeftThem)
{
    const Door& door = GetParam();
    // The X server's death takes a server of the case's own.
    std::unique_ptr<XServer> own = door.ends && std::string(door.name) == "XServerGone" ? std::make_unique<XServer>()
                                                                                       : nullptr;
    std::unique_ptr<GameSession> game = startOnGrid(own ? *own : *gX);
    std::vector<QPoint> where;
    movePieces(*game, where);

    door.go(*this, *game);
    if (!door.ends) {
        chooseInTheList(*game, 0);
        expectShown(*game, where, "back");
        return;
    }
    ASSERT_TRUE(waitFor([&] { return !game->running(); }, 15s)) << "the game did not end";
    // The next start, on what the game left in its folder.
    GameSession next(*gX, name_ + "-next");
    fs::remove_all(next.dataFolder());
    fs::copy(game->dataFolder(), next.dataFolder(), fs::copy_options::recursive);
    game.reset();
    own.reset();
    next.start();
    std::string why;
    ASSERT_TRUE(next.waitReady(why)) << why;
    expectShown(next, where, "next-start");
    SavedLayout expected = saved_;
    if (door.savesAsAtSessionEnd)
        expected.pos = where;
    EXPECT_EQ(readFile(next.layoutFile()), expected.text());
}

const Door kDoors[] = {
    {"AnotherPuzzleChosen", false, [](Progress& t, GameSession& g) {
         t.chooseInTheList(g, 1);
         ASSERT_TRUE(waitFor([&] { return g.title() != "Puzzle: " + smallest().title; }, 10s));
         g.waitForWaitingProgram();
     }},
    {"APhotoMadeInTheDialog", false, [](Progress& t, GameSession& g) {
         const fs::path photo = g.root() / "Il mio gatto.jpg";
         fs::copy_file(fs::path(PUZZLE_SOURCE_DIR) / "assets/photos/garden.jpg", photo);
         ASSERT_EQ(handOver(g, photo), 0);
         const XServer::TopWindow dialog = t.photoDialog(g);
         ASSERT_NE(dialog.id, 0u) << "no photo dialog";
         ASSERT_TRUE(waitForPictureShown(*gX, dialog.rect));
         gX->focus(dialog.id);
         gX->key("Return");   // "Crea e gioca"
         ASSERT_TRUE(waitFor([&] { return g.title() == "Puzzle: Il mio gatto"; }, 20s)) << g.title();
         g.waitForWaitingProgram();
     }},
    {"KilledWithTerm", true, [](Progress&, GameSession& g) { ::kill(g.pid(), SIGTERM); }},
    {"KilledWithHup", true, [](Progress&, GameSession& g) { ::kill(g.pid(), SIGHUP); }},
    // A power cut: nothing runs at the end, the record written a moment after the moves is what is left.
    {"KilledAMomentAfterTheMoves", true, [](Progress& t, GameSession& g) {
         const fs::path record = t.progressFolder(g) / "picture_1.txt";
         ASSERT_TRUE(waitFor([&] { return recordHolds(record, t.moved()); }, 5s))
             << "no record of the moves a moment after them:\n" << (fs::exists(record) ? readFile(record) : "");
         g.kill();
     }},
    {"XServerGone", true, [](Progress&, GameSession& g) { g.x().die(); }, true},
};

INSTANTIATE_TEST_SUITE_P(Doors, ThroughEveryDoor, ::testing::ValuesIn(kDoors),
                         [](const ::testing::TestParamInfo<Door>& info) { return std::string(info.param.name); });

// --- The player's word ---

TEST_F(Progress, RicominciaDealsAfreshAndTheMovesDoNotComeBack)
{
    std::unique_ptr<GameSession> game = startOnGrid(*gX);
    std::vector<QPoint> where;
    movePieces(*game, where);
    const std::string before = readFile(game->layoutFile());
    game->clickMenu(kMenuRicomincia);
    ASSERT_TRUE(waitFor([&] { return readFile(game->layoutFile()) != before; }, 5s));
    game->waitForWaitingProgram();
    EXPECT_FALSE(fs::exists(progressFolder(*game) / "picture_1.txt"));

    // Another puzzle and back: dealt, not where the moves had the pieces.
    chooseInTheList(*game, 1);
    ASSERT_TRUE(waitFor([&] { return game->title() != "Puzzle: " + smallest().title; }, 10s));
    game->waitForWaitingProgram();
    chooseInTheList(*game, 0);
    ASSERT_TRUE(waitFor([&] { return game->title() == "Puzzle: " + smallest().title; }, 10s));
    game->waitForWaitingProgram();
    const QImage shot = game->settledCanvas();
    const PuzzleFiles& d = smallest();
    for (int k : kMoved)
        EXPECT_LT(matchPicture(shot, d.pieces[size_t(k)], movedSpot(d, k)).share(), 0.5) << "piece " << k;
}

TEST_F(Progress, EsciSenzaSalvareDropsTheMovesSinceTheLastSave)
{
    std::unique_ptr<GameSession> game = startOnGrid(*gX);
    std::vector<QPoint> where;
    movePieces(*game, where);
    ASSERT_TRUE(waitFor([&] { return fs::exists(progressFolder(*game) / "picture_1.txt"); }, 5s))
        << "no record a moment after the moves";

    gX->requestClose(game->mainWindow().id);
    const XServer::TopWindow question = game->waitForDialog("Puzzle");
    ASSERT_NE(question.id, 0u);
    pause(300ms);
    const QImage asked = gX->grab(question.rect);
    game->save(asked, name_ + "-question");
    const QPoint leave = widestButtonText(asked);
    ASSERT_GE(leave.x(), 0) << "no row of three buttons";
    gX->moveTo(question.rect.left() + leave.x(), question.rect.top() + leave.y());
    gX->button(1, true);
    gX->button(1, false);
    ASSERT_EQ(game->waitExit(10s), std::optional<int>(0));
    EXPECT_EQ(readFile(game->layoutFile()), saved_.text());

    game->start();
    std::string why;
    ASSERT_TRUE(game->waitReady(why)) << why;
    expectShown(*game, saved_.pos, "saved-layout");
}

TEST_F(Progress, SalvaEdEsciDuringTheSolutionSavesOnceItIsOver)
{
    std::unique_ptr<GameSession> game = startOnGrid(*gX);
    std::vector<QPoint> where;
    movePieces(*game, where);
    game->clickMenu(kMenuSoluzione);
    pause(300ms);
    gX->requestClose(game->mainWindow().id);
    const XServer::TopWindow question = game->waitForDialog("Puzzle");
    ASSERT_NE(question.id, 0u);
    ASSERT_TRUE(game->answer(question));   // Return: "Salva ed esci"
    // The replay runs on to its end, then the game saves and ends.
    ASSERT_EQ(game->waitExit(20s), std::optional<int>(0)) << "the game did not end after the replay";
    const SavedLayout written = SavedLayout::parse(readFile(game->layoutFile()));
    EXPECT_EQ(written.flag, "SI");
    EXPECT_EQ(written.pos, smallest().solution) << "not the solved board";
}

// --- A puzzle that changed under the player's game ---

TEST_F(Progress, APuzzleChangedUnderItsProgressIsDealtWithAWord)
{
    std::unique_ptr<GameSession> game = startOnGrid(*gX);
    std::vector<QPoint> where;
    movePieces(*game, where);
    ::kill(game->pid(), SIGTERM);
    ASSERT_TRUE(game->waitExit(10s).has_value());
    ASSERT_TRUE(fs::exists(progressFolder(*game) / "picture_1.txt"));

    // An update moves the places of the pieces on the board.
    const fs::path solution = game->dataFolder() / "soluzione_001.txt";
    std::string text = readFile(solution);
    text.insert(0, "0;0\r\n");
    writeFile(solution, text);

    game->start();
    const XServer::TopWindow word = game->waitForDialog("Puzzle");
    ASSERT_NE(word.id, 0u) << "the player was not told";
    game->save(gX->grab(word.rect), name_ + "-word");
    ASSERT_TRUE(game->answer(word));
    std::string why;
    ASSERT_TRUE(game->waitReady(why)) << why;
    const QImage shot = game->settledCanvas();
    const PuzzleFiles& d = smallest();
    for (int k : kMoved)
        EXPECT_LT(matchPicture(shot, d.pieces[size_t(k)], movedSpot(d, k)).share(), 0.5) << "piece " << k;
    // Dealt, not the layout saved for the old pieces either.
    int stillSaved = 0;
    for (size_t k = 0; k < d.pieces.size(); ++k)
        stillSaved += matchPicture(shot, d.pieces[k], saved_.pos[k]).share() > 0.9;
    EXPECT_LE(stillSaved, 2);
    EXPECT_FALSE(fs::exists(progressFolder(*game) / "picture_1.txt")) << "the old record is kept";
}

// --- Photos handed over while the dialog is open ---

TEST_F(Progress, PhotosHandedOverWhileTheDialogIsOpenAreEachOffered)
{
    std::unique_ptr<GameSession> game = startOnGrid(*gX);
    std::vector<fs::path> photos;
    for (const char* name : {"uno.jpg", "due.jpg", "tre.jpg"}) {
        photos.push_back(game->root() / name);
        fs::copy_file(fs::path(PUZZLE_SOURCE_DIR) / "assets/photos/garden.jpg", photos.back());
    }
    ASSERT_EQ(handOver(*game, photos[0]), 0);
    XServer::TopWindow dialog = photoDialog(*game);
    ASSERT_NE(dialog.id, 0u);
    // Two more starts while the dialog is open: each is told its photo was taken.
    ASSERT_EQ(handOver(*game, photos[1]), 0);
    ASSERT_EQ(handOver(*game, photos[2]), 0);
    for (int offered = 1; offered <= 3; ++offered) {
        SCOPED_TRACE("dialog " + std::to_string(offered));
        ASSERT_NE(dialog.id, 0u) << "photo " << offered << " was dropped";
        ASSERT_TRUE(waitForPictureShown(*gX, dialog.rect));
        const Window shown = dialog.id;
        ASSERT_TRUE(game->answer(dialog, "Escape"));
        dialog = photoDialog(*game, offered < 3 ? 10s : 2s);
        EXPECT_NE(dialog.id, shown);
    }
    EXPECT_EQ(dialog.id, 0u) << "a fourth dialog";
    EXPECT_TRUE(game->running());
}

} // namespace
