// The player's journeys through the real game: the program built by the
// project, started from a copy of its folder in a private X server, driven by
// real pointer events, and checked by what it writes and what it shows.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <memory>
#include <optional>
#include <thread>

#include "game_session.h"
#include "x_environment.h"

namespace {

constexpr int kMenuSoluzione = 0, kMenuNuovo = 1, kMenuRicomincia = 2, kMenuSalva = 3;

class Journey : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(gX, nullptr);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        name_ = std::string(info->test_suite_name()) + "." + info->name();
        std::replace(name_.begin(), name_.end(), '/', '_');
        game_ = std::make_unique<GameSession>(*gX, name_);
    }
    void TearDown() override
    {
        if (game_ && game_->running() && !game_->mainWindow().rect.isEmpty())
            game_->save(gX->grab(game_->mainWindow().rect), name_ + "-last");
        game_.reset();
    }

    // The smallest puzzle laid out on the grid, saved with "SI".
    SavedLayout savedGrid()
    {
        SavedLayout s{"PICTURE_1.txt", "SI", gridLayout(smallest())};
        EXPECT_EQ(s.pos.size(), smallest().pieces.size());
        writeFile(game_->layoutFile(), s.text());
        return s;
    }

    // The photo dialog once it shows, within 10 s; none (id 0) otherwise.
    XServer::TopWindow photoDialog()
    {
        XServer::TopWindow dialog;
        waitFor(
            [&] {
                for (const auto& w : game_->windowsOfGame())
                    if (w.name == "Gioca con la tua foto")
                        dialog = w;
                return dialog.id != 0;
            },
            10s);
        return dialog;
    }

    // The smallest puzzle, to be dealt afresh (whatever the build's own
    // saved layout holds after someone played).
    std::string freshStart()
    {
        const SavedLayout s{"PICTURE_1.txt", "NO", gridLayout(smallest())};
        writeFile(game_->layoutFile(), s.text());
        return s.text();
    }

    void startAndWait()
    {
        game_->start();
        std::string why;
        ASSERT_TRUE(game_->waitReady(why)) << why;
    }

    // Saves through the menu and reads back what the game wrote.
    SavedLayout saveAndQuit()
    {
        game_->clickMenu(kMenuSalva);
        const auto status = game_->waitExit(10s);
        EXPECT_EQ(status, std::optional<int>(0)) << "\"Salva schema ed esci\" did not end the game cleanly";
        return SavedLayout::parse(readFile(game_->layoutFile()));
    }

    void keep(const QImage& image, const std::string& what) { game_->save(image, name_ + "-" + what); }

    // Drags piece k from where `now` has it to its own place moved by `off`,
    // then waits until the screen shows it snapped there, sent behind the
    // others, and its pulse over. `now` and `order` follow the piece.
    // `released` runs right after the release. False (with a failure) when
    // the screen never shows it.
    bool snapByHand(const PuzzleFiles& d, int k, QPoint off, std::vector<QPoint>& now, std::vector<int>& order,
                    const std::function<void()>& released = {})
    {
        const QPoint grab = grabPoint(d.pieces[size_t(k)]);
        if (grab.x() < 0) {
            ADD_FAILURE() << "piece " << k << " has no solid middle to take it by";
            return false;
        }
        if (!dragUntilMoved(*game_, now[size_t(k)] + grab, d.solution[size_t(k)] + off + grab,
                            pieceRect(d, k, now[size_t(k)]))) {
            ADD_FAILURE() << "piece " << k << " never left its place";
            return false;
        }
        const auto releasedAt = Clock::now();
        if (released)
            released();
        now[size_t(k)] = d.solution[size_t(k)];
        order.erase(std::find(order.begin(), order.end(), k));
        order.insert(order.begin(), k);   // a finished pulse sends the piece behind the others
        std::string shown;
        if (!waitFor(
                [&] {
                    shown = checkPiecesShown(game_->canvas(), d.pieces, now, order, 0.99, d.solution);
                    return shown.empty();
                },
                5s, 50ms)) {
            ADD_FAILURE() << "after dropping piece " << k << ": " << shown;
            return false;
        }
        // The pulse blocks the mouse until its 30th tick.
        std::this_thread::sleep_until(releasedAt + 750ms);
        return true;
    }

    std::string name_;
    std::unique_ptr<GameSession> game_;
};

TEST_F(Journey, StartsOnSavedLayoutAndClosingWritesNothing)
{
    const SavedLayout saved = savedGrid();
    const std::string before = readFile(game_->layoutFile());
    startAndWait();

    EXPECT_EQ(game_->title(), "Puzzle: " + smallest().title);
    const QImage shot = game_->settledCanvas();
    keep(game_->windowShot(), "start");
    EXPECT_EQ(checkPiecesShown(shot, smallest().pieces, saved.pos, indexOrder(saved.pos.size()), 0.99), "");
    // The preview of the whole picture is shown at start.
    EXPECT_GT(matchPicture(shot, smallest().preview, kPreviewRect.topLeft()).share(), 0.99);

    // Focus going to another program and back does not load the puzzle again
    // (a load would start the waiting program).
    gX->focus(PointerRoot);
    pause(300ms);
    gX->focus(game_->mainWindow().id);
    EXPECT_FALSE(waitFor([&] { return game_->waitingProgramsRunning() > 0; }, 1500ms))
        << "a change of focus loaded the puzzle again";

    // Closing the window ends the game and writes nothing.
    gX->requestClose(game_->mainWindow().id);
    EXPECT_EQ(game_->waitExit(10s), std::optional<int>(0));
    EXPECT_EQ(readFile(game_->layoutFile()), before);
}

TEST_F(Journey, PieceDroppedNearItsPlaceSnapsAndIsSavedThere)
{
    const SavedLayout saved = savedGrid();
    startAndWait();
    const PuzzleFiles& d = smallest();
    const int k = 9;
    const QPoint grab = grabPoint(d.pieces[k]);
    ASSERT_GE(grab.x(), 0);
    const QPoint target = d.solution[k] + QPoint(6, -7);   // within the snap distance
    game_->drag(saved.pos[k] + grab, target + grab, 1, [&] { keep(game_->windowShot(), "mid-drag"); });
    pause(150ms);
    keep(game_->windowShot(), "pulse");

    // The pulse ends with the piece on its solution position at its own size,
    // sent behind the others.
    std::vector<int> order = indexOrder(d.pieces.size());
    order.erase(order.begin() + k);
    order.insert(order.begin(), k);
    std::vector<QPoint> now = saved.pos;
    now[k] = d.solution[k];
    std::string shown;
    const bool snapped = waitFor(
        [&] {
            shown = checkPiecesShown(game_->canvas(), d.pieces, now, order, 0.99, d.solution);
            return shown.empty();
        },
        5s, 100ms);
    keep(game_->windowShot(), "snapped");
    EXPECT_TRUE(snapped) << shown;

    SavedLayout expected = saved;
    expected.pos[k] = d.solution[k];
    const SavedLayout written = saveAndQuit();
    EXPECT_EQ(readFile(game_->layoutFile()), expected.text());
    EXPECT_EQ(written.flag, "SI");
}

TEST_F(Journey, FramedPiecesMoveTogether)
{
    const SavedLayout saved = savedGrid();
    startAndWait();
    const PuzzleFiles& d = smallest();
    const int a = 0, b = 1;   // side by side in the first row
    const QRect ra = pieceRect(d, a, saved.pos[a]), rb = pieceRect(d, b, saved.pos[b]);
    const QRect both = ra.united(rb);

    // The frame: drawn from a free spot above and left of both pieces.
    game_->drag(both.topLeft() - QPoint(5, 5), both.bottomRight() + QPoint(6, 6));
    pause(100ms);
    const QImage framed = game_->settledCanvas();
    keep(game_->windowShot(), "selection");
    EXPECT_EQ(qRed(framed.pixel(both.center().x(), both.top() - 5)) > 150
                  && qGreen(framed.pixel(both.center().x(), both.top() - 5)) < 80,
              true)
        << "no frame drawn around the two pieces";

    // Pressing inside the frame, off the pieces, carries both.
    const QPoint delta = QPoint(30, 330) - ra.topLeft();
    const QPoint press = both.topLeft() - QPoint(3, 3);
    game_->drag(press, press + delta);
    std::vector<QPoint> now = saved.pos;
    now[a] += delta;
    now[b] += delta;
    std::string shown;
    const bool moved = waitFor(
        [&] {
            shown = checkPiecesShown(game_->canvas(), d.pieces, now, indexOrder(now.size()), 0.99);
            return shown.empty();
        },
        3s, 100ms);
    keep(game_->windowShot(), "moved");
    EXPECT_TRUE(moved) << shown;

    SavedLayout expected = saved;
    expected.pos = now;
    saveAndQuit();
    EXPECT_EQ(readFile(game_->layoutFile()), expected.text());
}

TEST_F(Journey, RestartWritesNoAndScatters)
{
    const SavedLayout saved = savedGrid();
    startAndWait();
    const PuzzleFiles& d = smallest();
    const std::string before = readFile(game_->layoutFile());

    game_->clickMenu(kMenuRicomincia);
    ASSERT_TRUE(waitFor([&] { return readFile(game_->layoutFile()) != before; }, 5s));
    // Written before the reload: the puzzle, "NO" and every slot's design place.
    const SavedLayout restarted = SavedLayout::parse(readFile(game_->layoutFile()));
    EXPECT_EQ(restarted.puzzle, "PICTURE_1.txt");
    EXPECT_EQ(restarted.flag, "NO");
    ASSERT_EQ(restarted.pos.size(), d.pieces.size());
    game_->waitForWaitingProgram();
    const QImage shot = game_->settledCanvas();
    keep(game_->windowShot(), "scattered");

    // Where the game dealt the pieces: over the design places of its slots,
    // each used once, and none where the saved layout had put it.
    const SavedLayout dealt = saveAndQuit();
    std::vector<std::pair<int, int>> places, design;
    for (const QPoint& p : dealt.pos)
        places.emplace_back(p.x(), p.y());
    for (const QPoint& p : restarted.pos)
        design.emplace_back(p.x(), p.y());
    std::sort(places.begin(), places.end());
    std::sort(design.begin(), design.end());
    EXPECT_EQ(places, design);
    EXPECT_EQ(checkPiecesShown(shot, d.pieces, dealt.pos, indexOrder(d.pieces.size())), "");
    for (size_t i = 0; i < d.pieces.size(); ++i)
        EXPECT_LT(matchPicture(shot, d.pieces[i], saved.pos[i]).share(), 0.5) << "piece " << i << " still there";
}

TEST_F(Journey, NewPuzzleListsSixAndLoadsTheClickedOne)
{
    const std::string shipped = freshStart();
    startAndWait();
    keep(game_->windowShot(), "start");
    const std::vector<std::string> puzzles = catalogue(game_->dataFolder());
    for (int n = 1; n <= 6; ++n)
        EXPECT_NE(std::find(puzzles.begin(), puzzles.end(), "PICTURE_" + std::to_string(n) + ".txt"), puzzles.end())
            << "the build ships no PICTURE_" << n << ".txt";
    game_->clickMenu(kMenuNuovo);

    // The list opens over the preview: one text line per puzzle under an
    // empty first entry, then "Una tua foto…".
    std::vector<std::pair<int, int>> rows;
    const bool listed = listShows(*game_, puzzles.size() + 1, rows);
    keep(game_->windowShot(), "list");
    ASSERT_TRUE(listed) << "the list shows " << rows.size() << " lines of text for " << puzzles.size() << " puzzles";

    const int chosen = 2;   // the third puzzle of the list
    const std::string key = puzzles[chosen];
    const PuzzleFiles d = PuzzleFiles::read(game_->dataFolder(), key);
    clickListRow(*game_, rows[chosen]);
    ASSERT_TRUE(waitFor([&] { return readFile(game_->layoutFile()) != shipped; }, 5s));
    const SavedLayout written = SavedLayout::parse(readFile(game_->layoutFile()));
    EXPECT_EQ(written.puzzle, key);
    EXPECT_EQ(written.flag, "NO");
    EXPECT_EQ(written.pos.size(), d.pieces.size());

    ASSERT_TRUE(waitFor([&] { return game_->title() == "Puzzle: " + d.title; }, 10s)) << game_->title();
    game_->waitForWaitingProgram();
    const QImage shot = game_->settledCanvas();
    keep(game_->windowShot(), "loaded");
    EXPECT_GT(matchPicture(shot, d.preview, kPreviewRect.topLeft()).share(), 0.95);
    const QImage outline = QImage(QString::fromStdString((game_->dataFolder() / "maschere" / d.mask).string()))
                               .convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(outline.isNull());
    EXPECT_GT(matchPicture(shot, outline, kBoardOrigin).share(), 0.9);
    const SavedLayout dealt = saveAndQuit();
    EXPECT_EQ(checkPiecesShown(shot, d.pieces, dealt.pos, indexOrder(d.pieces.size())), "");
}

TEST_F(Journey, ArrowKeyInTheOpenListChoosesTheNextPuzzle)
{
    const std::string shipped = freshStart();
    startAndWait();
    const std::vector<std::string> puzzles = catalogue(game_->dataFolder());
    ASSERT_GE(puzzles.size(), 2u);
    ASSERT_EQ(puzzles[0], "PICTURE_1.txt");
    game_->clickMenu(kMenuNuovo);
    pause(300ms);
    // The keyboard reaches the list once the player tabs into it; one arrow
    // press already counts as a choice.
    gX->focus(game_->mainWindow().id);
    gX->key("Tab");
    pause(200ms);
    gX->key("Down");
    ASSERT_TRUE(waitFor([&] { return readFile(game_->layoutFile()) != shipped; }, 5s)) << "no puzzle chosen";
    const SavedLayout written = SavedLayout::parse(readFile(game_->layoutFile()));
    EXPECT_EQ(written.puzzle, puzzles[1]);
    EXPECT_EQ(written.flag, "NO");
    const PuzzleFiles d = PuzzleFiles::read(game_->dataFolder(), puzzles[1]);
    EXPECT_TRUE(waitFor([&] { return game_->title() == "Puzzle: " + d.title; }, 10s)) << game_->title();
    game_->waitForWaitingProgram();
    keep(game_->windowShot(), "chosen");
}

TEST_F(Journey, SolutionPutsEveryPieceOnTheBoard)
{
    savedGrid();
    startAndWait();
    const PuzzleFiles& d = smallest();
    game_->clickMenu(kMenuSoluzione);
    std::string shown;
    const bool solved = waitFor(
        [&] {
            shown = checkPiecesShown(game_->canvas(), d.pieces, d.solution, indexOrder(d.pieces.size()), 0.99,
                                     d.solution);
            return shown.empty();
        },
        15s, 150ms);
    const QImage shot = game_->settledCanvas();
    keep(game_->windowShot(), "solved");
    EXPECT_TRUE(solved) << shown;
    EXPECT_GT(matchPicture(shot, d.preview, kPreviewRect.topLeft()).share(), 0.99);

    SavedLayout expected{"PICTURE_1.txt", "SI", d.solution};
    expected.pos.resize(d.pieces.size());
    saveAndQuit();
    EXPECT_EQ(readFile(game_->layoutFile()), expected.text());
}

// --- Faults found in review ---

// A description file whose name the saved layout cannot hold (Windows-1252
// has no Ł) is no puzzle of the game: it starts as usual and lists the others.
TEST_F(Journey, NameTheSavedLayoutCannotHoldIsLeftOut)
{
    const std::string shipped = freshStart();
    const std::vector<std::string> puzzles = catalogue(game_->dataFolder());
    ASSERT_GE(puzzles.size(), 2u);
    fs::copy_file(game_->dataFolder() / "PICTURE_1.txt", game_->dataFolder() / "PICTURE_\xc5\x81.txt");
    startAndWait();
    EXPECT_EQ(game_->title(), "Puzzle: " + smallest().title);

    game_->clickMenu(kMenuNuovo);
    std::vector<std::pair<int, int>> rows;
    bool listed = listShows(*game_, puzzles.size() + 1, rows);   // and "Una tua foto…"
    pause(300ms);
    listed = listed && listShows(*game_, puzzles.size() + 1, rows);
    keep(game_->windowShot(), "list");
    ASSERT_TRUE(listed) << "the list shows " << rows.size() << " lines of text for the " << puzzles.size()
                        << " other puzzles";

    // The last puzzle's entry is the last of the others, and choosing it loads it.
    clickListRow(*game_, rows[rows.size() - 2]);
    ASSERT_TRUE(waitFor([&] { return readFile(game_->layoutFile()) != shipped; }, 5s));
    EXPECT_EQ(SavedLayout::parse(readFile(game_->layoutFile())).puzzle, puzzles.back());
    const PuzzleFiles d = PuzzleFiles::read(game_->dataFolder(), puzzles.back());
    EXPECT_TRUE(waitFor([&] { return game_->title() == "Puzzle: " + d.title; }, 10s)) << game_->title();
    game_->waitForWaitingProgram();
    EXPECT_TRUE(game_->running());
}

// A puzzle whose solution file is missing, chosen from the list: the game
// shows a message naming the puzzle and goes on with the puzzle it had, the
// player's saved layout still there, byte for byte.
TEST_F(Journey, ChoosingAPuzzleWithoutItsSolutionFileKeepsTheGameOnThePreviousPuzzle)
{
    const SavedLayout saved = savedGrid();
    const std::string before = readFile(game_->layoutFile());
    const std::vector<std::string> puzzles = catalogue(game_->dataFolder());
    const int chosen = 2;
    ASSERT_GT(puzzles.size(), size_t(chosen));
    ASSERT_EQ(puzzles[chosen], "PICTURE_3.txt");
    ASSERT_TRUE(fs::remove(game_->dataFolder() / "soluzione_003.txt"));
    startAndWait();
    EXPECT_EQ(checkPiecesShown(game_->settledCanvas(), smallest().pieces, saved.pos,
                               indexOrder(saved.pos.size()), 0.99),
              "");

    game_->clickMenu(kMenuNuovo);
    std::vector<std::pair<int, int>> rows;
    ASSERT_TRUE(listShows(*game_, puzzles.size() + 1, rows)) << "the list shows " << rows.size() << " lines of text";
    clickListRow(*game_, rows[chosen]);

    const XServer::TopWindow box = game_->waitForDialog("Puzzle");
    ASSERT_TRUE(box.id) << "no message box; the game " << (game_->running() ? "still runs" : "ended without one");
    pause(200ms);
    keep(gX->grab(box.rect), "message");
    EXPECT_EQ(readFile(game_->layoutFile()), before) << "the saved layout changed";

    EXPECT_TRUE(game_->answer(box)) << "the message did not go";
    pause(300ms);
    ASSERT_TRUE(game_->running()) << "the game ended";
    EXPECT_EQ(game_->title(), "Puzzle: " + smallest().title);
    const QImage shot = game_->settledCanvas();
    keep(game_->windowShot(), "after");
    EXPECT_EQ(checkPiecesShown(shot, smallest().pieces, saved.pos, indexOrder(saved.pos.size()), 0.99), "");
    // The list is closed; the preview is shown again where it lay.
    EXPECT_GT(matchPicture(shot, smallest().preview, kPreviewRect.topLeft()).share(), 0.99);

    // Nothing moved: closing writes nothing.
    gX->requestClose(game_->mainWindow().id);
    EXPECT_EQ(game_->waitExit(10s), std::optional<int>(0));
    EXPECT_EQ(readFile(game_->layoutFile()), before);
}

namespace {

// A point opaque (with a margin) in every piece picture, counted from each
// picture's top-left corner, as near their middle as can be: a press there
// hits whichever piece a deal put at a place.
QPoint commonSolidPoint(const std::vector<QImage>& pieces)
{
    QSize least = pieces.front().size();
    QPoint middle;
    for (const QImage& p : pieces) {
        least = least.boundedTo(p.size());
        middle += QPoint(p.width() / 2, p.height() / 2);
    }
    middle /= int(pieces.size());
    QPoint best(-1, -1);
    int bestDistance = 1 << 30;
    for (int y = 5; y < least.height() - 5; ++y)
        for (int x = 5; x < least.width() - 5; ++x) {
            const int dist = std::abs(x - middle.x()) + std::abs(y - middle.y());
            if (dist >= bestDistance)
                continue;
            bool solid = true;
            for (const QImage& p : pieces)
                for (int dy = -4; dy <= 4 && solid; ++dy)
                    for (int dx = -4; dx <= 4 && solid; ++dx)
                        solid = qAlpha(p.pixel(x + dx, y + dy)) == 255;
            if (solid) {
                bestDistance = dist;
                best = QPoint(x, y);
            }
        }
    return best;
}

// How many pixels differ between two screenshots of the canvas outside `skip`.
int changedOutside(const QImage& a, const QImage& b, const QRect& skip)
{
    int changed = 0;
    for (int y = 0; y < a.height(); y += 2)
        for (int x = 0; x < a.width(); x += 2)
            if (!skip.contains(x, y) && a.pixel(x, y) != b.pixel(x, y))
                ++changed;
    return changed;
}

std::vector<std::pair<int, int>> sortedPlaces(const std::vector<QPoint>& pos)
{
    std::vector<std::pair<int, int>> out;
    for (const QPoint& p : pos)
        out.emplace_back(p.x(), p.y());
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

// The waiting window stands over the game for a moment after every load. It
// lets the mouse through: a piece under it can be dragged right after a
// restart, as soon as the game has dealt the pieces.
TEST_F(Journey, PieceUnderTheWaitingWindowMovesRightAfterARestart)
{
    // A puzzle of 48 pieces: some of its slots' design places lie beside the
    // board, where the waiting window can stand over them.
    const PuzzleFiles d = PuzzleFiles::read(game_->dataFolder(), "PICTURE_2.txt");
    ASSERT_EQ(d.pieces.size(), 48u);
    writeFile(game_->layoutFile(), SavedLayout{"PICTURE_2.txt", "NO", std::vector<QPoint>(48)}.text());
    startAndWait();

    // A first restart deals the pieces over the design places of their
    // slots, which it writes into the saved layout, and shows where the
    // waiting window stands and for how long.
    const std::string before = readFile(game_->layoutFile());
    game_->clickMenu(kMenuRicomincia);
    const auto released = Clock::now() - 120ms;   // clickMenu waits twice 60 ms after the release
    std::optional<XServer::TopWindow> waiting;
    ASSERT_TRUE(waitFor([&] { return (waiting = game_->waitingWindow()).has_value(); }, 5s, 5ms))
        << "no waiting window over the game after a restart";
    const auto appeared = Clock::now();
    ASSERT_TRUE(waitFor([&] { return !game_->waitingWindow().has_value(); }, 5s, 5ms))
        << "the waiting window does not close by itself";
    const auto closed = Clock::now();
    using ms = std::chrono::milliseconds;
    const long long appearsAfter = std::chrono::duration_cast<ms>(appeared - released).count();
    const long long shownFor = std::chrono::duration_cast<ms>(closed - appeared).count();
    std::printf("waiting window: up %lld ms after the restart, shown for %lld ms (%d x %d)\n", appearsAfter,
                shownFor, waiting->rect.width(), waiting->rect.height());
    RecordProperty("waiting_window_shown_ms", int(shownFor));
    game_->waitForWaitingProgram();
    ASSERT_NE(readFile(game_->layoutFile()), before);
    const SavedLayout design = SavedLayout::parse(readFile(game_->layoutFile()));
    ASSERT_EQ(design.pos.size(), d.pieces.size());

    // The game's window moved (as a player would) so that a design place lies
    // under the waiting window, the whole game window staying on the screen.
    const QPoint solid = commonSolidPoint(d.pieces);
    ASSERT_GE(solid.x(), 0) << "the pieces share no opaque point";
    const QRect window = game_->mainWindow().rect;
    const QPoint canvasInWindow = game_->canvasRect().topLeft() - window.topLeft();
    const QSize screen(DisplayWidth(gX->dpy(), DefaultScreen(gX->dpy())),
                       DisplayHeight(gX->dpy(), DefaultScreen(gX->dpy())));
    const QRect inside = waiting->rect.adjusted(15, 15, -15, -15);
    QPoint place(-1, -1), windowAt, pressAt;
    for (const QPoint& p : design.pos) {
        const QPoint target = p + solid;   // canvas
        QPoint w = inside.center() - target - canvasInWindow;
        w.setX(std::clamp(w.x(), 0, screen.width() - window.width()));
        w.setY(std::clamp(w.y(), 0, screen.height() - window.height()));
        if (inside.contains(w + canvasInWindow + target)) {
            place = p;
            windowAt = w;
            pressAt = w + canvasInWindow + target;   // root
            break;
        }
    }
    ASSERT_GE(place.x(), 0) << "no design place can be brought under the waiting window";
    gX->moveWindow(game_->mainWindow().id, windowAt.x(), windowAt.y());
    ASSERT_TRUE(waitFor([&] { return game_->mainWindow().rect.topLeft() == windowAt; }, 3s));
    const QImage calm = game_->settledCanvas();

    // Dragged away from its place, clear of every solution position, so
    // that it does not snap.
    QPoint delta;
    for (const QPoint& option : {QPoint(0, -150), QPoint(0, 150), QPoint(-120, 0), QPoint(120, 0)}) {
        const QPoint to = place + option;
        if (to.y() < 0 || to.y() > kCanvasHeight - 100 || to.x() < 0 || to.x() > kCanvasWidth - 100)
            continue;
        bool clear = true;
        for (const QPoint& s : d.solution)
            clear = clear && (std::abs(s.x() - to.x()) > 20 || std::abs(s.y() - to.y()) > 20);
        if (clear) {
            delta = option;
            break;
        }
    }
    ASSERT_FALSE(delta.isNull());

    // The second restart: as soon as the pieces are dealt anew (the canvas
    // beside the waiting window changes), the press on the piece under it.
    game_->clickMenu(kMenuRicomincia);
    const auto restarted = Clock::now() - 120ms;
    std::optional<XServer::TopWindow> over;
    const QPoint canvasAt = game_->canvasRect().topLeft();
    const bool ready = waitFor(
        [&] {
            over = game_->waitingWindow();
            return over && changedOutside(game_->canvas(), calm, over->rect.translated(-canvasAt)) > 50;
        },
        5s, 5ms);
    const auto dealt = Clock::now();
    ASSERT_TRUE(ready) << (over ? "the pieces were not dealt while the waiting window stood"
                                : "no waiting window after the restart");
    ASSERT_TRUE(over->rect.contains(pressAt));
    gX->moveTo(pressAt.x(), pressAt.y());
    gX->button(1, true);
    const bool coveredAtPress = game_->waitingWindow().has_value();
    const auto pressed = Clock::now();
    keep(gX->grab(game_->mainWindow().rect), "press-under-waiting-window");
    for (int k = 1; k <= 12; ++k) {
        const QPoint p = pressAt + delta * k / 12;
        gX->moveTo(p.x(), p.y());
        pause(15ms);
    }
    pause(60ms);
    gX->button(1, false);
    pause(100ms);
    std::printf("second restart: pieces dealt %lld ms after it, pressed at %lld ms, under the waiting window: %s\n",
                (long long)std::chrono::duration_cast<ms>(dealt - restarted).count(),
                (long long)std::chrono::duration_cast<ms>(pressed - restarted).count(),
                coveredAtPress ? "yes" : "no");
    ASSERT_TRUE(coveredAtPress) << "the waiting window had gone before the press: nothing shown";

    // Exactly one piece left the design places: the one that lay under the
    // press, carried by the drag.
    game_->waitForWaitingProgram();
    const SavedLayout after = saveAndQuit();
    ASSERT_EQ(after.pos.size(), d.pieces.size());
    const auto designPlaces = sortedPlaces(design.pos);
    const auto afterPlaces = sortedPlaces(after.pos);
    std::vector<std::pair<int, int>> left, arrived;
    std::set_difference(designPlaces.begin(), designPlaces.end(), afterPlaces.begin(), afterPlaces.end(),
                        std::back_inserter(left));
    std::set_difference(afterPlaces.begin(), afterPlaces.end(), designPlaces.begin(), designPlaces.end(),
                        std::back_inserter(arrived));
    ASSERT_EQ(left.size(), 1u) << "no piece moved";
    ASSERT_EQ(arrived.size(), 1u);
    const QPoint from(left[0].first, left[0].second), to(arrived[0].first, arrived[0].second);
    EXPECT_EQ(to - from, delta);
    const auto k = size_t(std::find(after.pos.begin(), after.pos.end(), to) - after.pos.begin());
    EXPECT_TRUE(QRect(from, d.pieces[k].size()).contains(pressAt - windowAt - canvasInWindow))
        << "the piece that moved did not lie under the press";
}

// --- Every cut style in the real game ---

struct CutCase {
    const char* style;
    const char* key;   // a shipped puzzle cut in that style
};

class CutJourney : public Journey, public ::testing::WithParamInterface<CutCase> {
protected:
    const PuzzleFiles& puzzle()
    {
        if (!data_)
            data_ = PuzzleFiles::read(buildFolder() / "picture", GetParam().key);
        return *data_;
    }
    std::optional<PuzzleFiles> data_;
};

// Dealt afresh, the pieces lie around the board and the board shows the
// outline of their own cut.
TEST_P(CutJourney, DealtPiecesAndTheOutlineOfTheirCut)
{
    const PuzzleFiles& d = puzzle();
    // The saved layout gives the piece count; with "NO" its positions are not used.
    writeFile(game_->layoutFile(), SavedLayout{GetParam().key, "NO", d.solution}.text());
    startAndWait();
    EXPECT_EQ(game_->title(), "Puzzle: " + d.title);
    const QImage shot = game_->settledCanvas();
    keep(game_->windowShot(), "dealt");
    const QImage outline = QImage(QString::fromStdString((game_->dataFolder() / "maschere" / d.mask).string()))
                               .convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(outline.isNull());
    EXPECT_GT(matchPicture(shot, outline, kBoardOrigin).share(), 0.9);
    const SavedLayout dealt = saveAndQuit();
    ASSERT_EQ(dealt.pos.size(), d.pieces.size());
    EXPECT_EQ(checkPiecesShown(shot, d.pieces, dealt.pos, indexOrder(d.pieces.size())), "");
}

// The puzzle plays to the end: with all but three pieces in place, the last
// three dropped near their places snap, and the completed puzzle shows its
// preview again.
TEST_P(CutJourney, LastPiecesSnapAndCompleteThePuzzle)
{
    const PuzzleFiles& d = puzzle();
    const int n = int(d.pieces.size());
    ASSERT_GE(n, 3);
    std::vector<QPoint> now = d.solution;
    for (int k = 0; k < 3; ++k)
        now[size_t(n - 3 + k)] = QPoint(1010, 40 + 110 * k);   // right of the board, apart
    writeFile(game_->layoutFile(), SavedLayout{GetParam().key, "SI", now}.text());
    startAndWait();
    game_->clickMenu(4);   // "Copri l'icona": completing the puzzle shows the preview again
    ASSERT_TRUE(waitFor([&] { return matchPicture(game_->canvas(), d.preview, kPreviewRect.topLeft()).share() < 0.2; },
                        3s));
    std::vector<int> order = indexOrder(d.pieces.size());
    for (int k = n - 3; k < n; ++k)
        ASSERT_TRUE(snapByHand(d, k, QPoint(4, -3), now, order));
    const QImage shot = game_->settledCanvas();
    keep(game_->windowShot(), "completed");
    EXPECT_GT(matchPicture(shot, d.preview, kPreviewRect.topLeft()).share(), 0.99)
        << "the completed puzzle did not show its preview";
    SavedLayout expected{GetParam().key, "SI", now};
    saveAndQuit();
    EXPECT_EQ(readFile(game_->layoutFile()), expected.text());
}

INSTANTIATE_TEST_SUITE_P(Styles, CutJourney,
    ::testing::Values(CutCase{"classico", "PICTURE_4.txt"}, CutCase{"irregolare", "PICTURE_7.txt"},
                      CutCase{"esagoni", "PICTURE_8.txt"}, CutCase{"dritto", "PICTURE_9.txt"}),
    [](const auto& info) { return std::string(info.param.style); });

// --- A broken data folder ---

struct Breakage {
    const char* name;
    void (*apply)(const fs::path& data);
};

class BrokenData : public Journey, public ::testing::WithParamInterface<Breakage> {};

TEST_P(BrokenData, ShowsTheMessageAndEndsWithoutWriting)
{
    savedGrid();
    GetParam().apply(game_->dataFolder());
    const std::string before = readFile(game_->layoutFile());
    game_->start();

    // The message box of the game, over its window.
    const XServer::TopWindow box = game_->waitForMessageBox();
    ASSERT_TRUE(box.id) << "no message box; the game "
                                 << (game_->running() ? "still runs" : "ended without one");
    game_->waitForWaitingProgram();   // it would lie over the box
    pause(200ms);
    keep(gX->grab(box.rect), "message");
    EXPECT_EQ(game_->mainWindow().name.rfind("Puzzle: ", 0), std::string::npos) << "the puzzle was shown anyway";

    // The player acknowledges the message: the game ends with a failure.
    const auto status = game_->acknowledge(box);
    ASSERT_TRUE(status.has_value()) << "the game did not end after the message";
    EXPECT_NE(*status, 0);
    EXPECT_EQ(readFile(game_->layoutFile()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Journey, BrokenData,
    ::testing::Values(
        Breakage{"TruncatedBundle",
                 [](const fs::path& data) {
                     const std::string bundle = readFile(data / "PICTURE_1.gif");
                     writeFile(data / "PICTURE_1.gif", bundle.substr(0, bundle.size() / 2));
                 }},
        Breakage{"MissingOutline", [](const fs::path& data) { fs::remove(data / "maschere" / "maschera_1.gif"); }},
        Breakage{"PositionNotANumber",
                 [](const fs::path& data) {
                     std::string text = readFile(data / "num_schema.txt");
                     const size_t third = text.find("\r\n", text.find("\r\n") + 2) + 2;
                     text.replace(third, 4, "00x5");
                     writeFile(data / "num_schema.txt", text);
                 }}),
    [](const ::testing::TestParamInfo<Breakage>& info) { return std::string(info.param.name); });

} // namespace

int main(int argc, char** argv)
{
    // Picture decoding needs the application's plugin paths.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new XEnvironment);
    return RUN_ALL_TESTS();
}

// A photo whose name is not UTF-8 (Latin-1, from an old camera or a zip),
// named on the command line: it opens, and the title the dialog offers reads
// right and is taken with Return.
TEST_F(Journey, PhotoWithALatin1NameNamedAtStartOpens)
{
    freshStart();
    const fs::path photo = game_->root() / "citt\xe0 vecchia.jpg";
    fs::copy_file(fs::path(PUZZLE_SOURCE_DIR) / "assets/photos/garden.jpg", photo);
    game_->start({photo.string()});
    std::string why;
    ASSERT_TRUE(game_->waitReady(why)) << why;
    const XServer::TopWindow dialog = photoDialog();
    ASSERT_NE(dialog.id, 0u) << "no photo dialog: the photo was not found";
    EXPECT_TRUE(waitForPictureShown(*gX, dialog.rect)) << "the dialog never showed the photo";
    gX->focus(dialog.id);
    gX->key("Return");
    EXPECT_TRUE(waitFor([&] { return game_->title() == "Puzzle: città vecchia"; }, 10s)) << game_->title();
    game_->waitForWaitingProgram();
    saveAndQuit();
}

TEST_F(Journey, PhotoNamedAtStartIsMadeIntoAPuzzleAndPlayedWithReturn)
{
    const std::string shipped = freshStart();
    const std::vector<std::string> before = catalogue(game_->dataFolder());
    // A player's photo, somewhere outside the game's folder, with a name
    // that needs Windows-1252 in the game's files.
    const fs::path photo = game_->root() / "Città di notte.jpg";
    fs::copy_file(fs::path(PUZZLE_SOURCE_DIR) / "assets/photos/garden.jpg", photo);
    game_->start({photo.string()});
    std::string why;
    ASSERT_TRUE(game_->waitReady(why)) << why;

    const XServer::TopWindow dialog = photoDialog();
    ASSERT_NE(dialog.id, 0u) << "no photo dialog";
    EXPECT_TRUE(waitForPictureShown(*gX, dialog.rect)) << "the dialog never showed the photo";
    keep(gX->grab(dialog.rect), "dialog");
    // Nothing is made before the player accepts.
    EXPECT_EQ(catalogue(game_->dataFolder()), before);
    EXPECT_EQ(readFile(game_->layoutFile()), shipped);

    gX->focus(dialog.id);
    gX->key("Return");
    EXPECT_TRUE(waitFor([&] { return game_->title() == "Puzzle: Città di notte"; }, 10s)) << game_->title();
    game_->waitForWaitingProgram();

    // One new puzzle, named in the saved layout with "NO".
    std::vector<std::string> after = catalogue(game_->dataFolder());
    ASSERT_EQ(after.size(), before.size() + 1);
    std::string made;
    for (const std::string& key : after)
        if (std::find(before.begin(), before.end(), key) == before.end())
            made = key;
    const SavedLayout written = SavedLayout::parse(readFile(game_->layoutFile()));
    EXPECT_EQ(written.puzzle, made);
    EXPECT_EQ(written.flag, "NO");
    const PuzzleFiles d = PuzzleFiles::read(game_->dataFolder(), made);
    EXPECT_EQ(d.title, "Citt\xe0 di notte");   // as the files hold it: Windows-1252
    EXPECT_EQ(written.pos.size(), d.pieces.size());
    EXPECT_GE(d.pieces.size(), 60u);

    // The files pass the maker's own check of the data folder.
    const std::string command = "'" + (buildFolder() / "puzzle-maker").string() + "' check '" +
                                game_->dataFolder().string() + "' > /dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << "puzzle-maker check found problems";

    // The window plays it: its preview in the panel and every piece dealt
    // where the saved layout then records it.
    const QImage shot = game_->settledCanvas();
    keep(game_->windowShot(), "played");
    EXPECT_GT(matchPicture(shot, d.preview, kPreviewRect.topLeft()).share(), 0.99);
    const SavedLayout saved = saveAndQuit();
    EXPECT_EQ(saved.puzzle, made);
    ASSERT_EQ(saved.pos.size(), d.pieces.size());
    EXPECT_EQ(checkPiecesShown(shot, d.pieces, saved.pos, indexOrder(saved.pos.size())), "");
}
