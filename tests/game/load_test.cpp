/*
 * Tests how the game loads a puzzle: the first activation restoring or scattering a saved layout,
 * the round trip through a save and a new start, limits on the description list, what later loads
 * leave alone, and how a load cancels a running pulse. Further tests check that a broken data
 * folder ends the load with an error naming the file and leaves the layout untouched, and that
 * mouse input before the first load changes nothing. Each test writes a data folder through the
 * fixture helpers into a ScriptedPlatform, which records seeds, sounds, started programs and
 * whether the game ended. The test then drives Game only through its handlers. The Load fixture
 * leaves the game unactivated, so each test chooses when Form_Activate runs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "common/errors.h"
#include "fixtures.h"
#include "handlers.h"
#include "scripted_platform.h"

namespace fs = std::filesystem;

namespace {

// Pairs are (top, left), as the checks below read them: piece 2 gets top 102 and left 406.
std::vector<std::pair<int, int>> savedPositions(int n)
{
    std::vector<std::pair<int, int>> pos;
    for (int i = 0; i < n; ++i)
        pos.push_back({100 + i, 400 + 3 * i});
    return pos;
}

// A data folder holding puzzle 1 with 24 pieces and a saved layout naming it.
struct Load : ::testing::Test {
    ScriptedPlatform p;
    std::unique_ptr<Game> g;
    Load()
    {
        FixturePuzzle puzzle;
        puzzle.pieces = 24;
        writePuzzle(p.data(), puzzle);
        writeSavedLayoutFile(p.data(), "PICTURE_1.txt", 24, "SI", savedPositions(24));
        // The game is made after the files exist but not activated, so each test can set things up
        // before the first load.
        g = std::make_unique<Game>(p);
    }
    fs::path savedLayout() const { return p.data() / "num_schema.txt"; }
};

} // namespace

TEST_F(Load, FirstShowingRestoresASavedLayout)
{
    const std::string before = readBytes(savedLayout());
    // These three are set to the opposite of what the activation must leave, so each reset shows
    // up.
    g->form.List1.visible = true;
    g->form.Shape1.visible = true;
    g->form.Image2[1].visible = false;
    Form_Activate(*g);
    const GameState& s = g->state;
    const Form& f = g->form;

    EXPECT_EQ(s.busy, 0);
    EXPECT_EQ(s.appDir, p.programFolder());
    EXPECT_EQ(s.currentPuzzle, "PICTURE_1.txt");
    EXPECT_EQ(s.pieceCount, 24);
    EXPECT_EQ(s.savedLayoutFlag, "SI");
    // Slots beyond the piece count stay hidden; only the first 24 carry the saved places and
    // solution positions.
    for (int i = 0; i < kSlotCount; ++i) {
        EXPECT_EQ(f.Image1[i].visible, i < 24) << i;
        if (i < 24) {
            EXPECT_EQ(f.Image1[i].top, 100 + i);
            EXPECT_EQ(f.Image1[i].left, 400 + 3 * i);
            EXPECT_EQ(f.Image1[i].width, fixturePieceSize(i).width());
            EXPECT_EQ(f.Image1[i].height, fixturePieceSize(i).height());
            EXPECT_EQ(s.solutionLeft[i], 310 + 10 * i);
            EXPECT_EQ(s.solutionTop[i], 10 + 5 * i);
        }
    }
    EXPECT_FALSE(f.List1.visible);
    EXPECT_FALSE(f.Shape1.visible);
    EXPECT_TRUE(f.Image2[1].visible);
    EXPECT_EQ(f.mnuIcona.caption, "Copri l'icona");
    EXPECT_EQ(f.caption, "Puzzle: Prova");
    EXPECT_EQ(s.selectionState, 0);
    EXPECT_EQ(s.draggedPiece, -1);

    // One-time work: seeded once from the clock, sound paths, scaling.
    EXPECT_EQ(s.firstActivationDone, 1);
    // Exactly one seed is recorded on the first activation; LaterLoadsNeitherRescaleNorReseed
    // checks that the count stays at one.
    EXPECT_EQ(p.seeds, std::vector<double>{43200});
    EXPECT_EQ(s.snapSoundPath, (p.data() / "aggiusta.wav").string());
    EXPECT_EQ(s.applauseSoundPath, (p.data() / "applausi.wav").string());
    // Both sounds made ready at once, before any click could ask for one.
    EXPECT_EQ(p.loadedSounds, (std::vector<std::string>{s.snapSoundPath, s.applauseSoundPath}));
    EXPECT_TRUE(p.sounds.empty());
    EXPECT_EQ(s.twipsPerPixelX, 15);
    EXPECT_EQ(f.List1.fontSize, 11);
    // The waiting program is started on each load; this is the first load.
    ASSERT_EQ(p.waitingProgramStarts.size(), 1u);
    EXPECT_EQ(p.waitingProgramStarts[0], (p.data() / "attesa").string());

    // The outline on the background at the board's place, the board hidden.
    EXPECT_FALSE(f.Image2[0].visible);
    EXPECT_EQ(f.backgroundPicture.size(), QSize(672, 506));
    EXPECT_EQ(f.backgroundLeft, 310);
    EXPECT_EQ(f.backgroundTop, 10);

    // Restoring writes nothing.
    EXPECT_EQ(readBytes(savedLayout()), before);
}

TEST_F(Load, FlagOtherThanSiScattersOverTheDesignPositions)
{
    // Only the exact flag "SI" restores, so a lowercase or empty flag scatters the pieces just as
    // "NO" does.
    for (const char* flag : {"NO", "si", ""}) {
        ScriptedPlatform q;
        FixturePuzzle puzzle;
        puzzle.pieces = 24;
        writePuzzle(q.data(), puzzle);
        writeSavedLayoutFile(q.data(), "PICTURE_1.txt", 24, flag, savedPositions(24));
        Game h(q);
        // No draws scripted: every draw is 0, so each step swaps with entry 0
        // and piece i ends on the place of slot i - 1, piece 0 on slot 23's.
        Form_Activate(h);
        for (int i = 0; i < 24; ++i) {
            const int from = i == 0 ? 23 : i - 1;
            EXPECT_NEAR(h.form.Image1[i].left, kSlotDesignPositions[from][0], 1e-3) << flag << i;
            EXPECT_NEAR(h.form.Image1[i].top, kSlotDesignPositions[from][1], 1e-3) << flag << i;
        }
        EXPECT_EQ(h.state.busy, 0);
    }
}

TEST_F(Load, SaveAndQuitThenTheNextStartPutsEveryPieceBack)
{
    // Rewritten with "NO" so the activation scatters the pieces; the places checked later can then
    // only come from the save.
    writeSavedLayoutFile(p.data(), "PICTURE_1.txt", 24, "NO", savedPositions(24));
    Form_Activate(*g);
    // For example, piece 3 is put at left 351, top 53; the next run must find it there.
    for (int i = 0; i < 24; ++i)
        g->form.Image1[i].move(float(300 + 17 * i), float(20 + 11 * i));
    mnuSalvaSchema_Click(*g);
    EXPECT_TRUE(p.ended);

    // A new Game on the same platform reads the file the save wrote, as the program's next start
    // would.
    Game next(p);   // the next run of the program
    Form_Activate(next);
    EXPECT_EQ(next.state.savedLayoutFlag, "SI");
    for (int i = 0; i < 24; ++i) {
        EXPECT_EQ(next.form.Image1[i].left, 300 + 17 * i);
        EXPECT_EQ(next.form.Image1[i].top, 20 + 11 * i);
    }
}

// More descriptions than the list holds never stop a start: the list takes
// the first 210 in the folder's order.
TEST_F(Load, MoreThanTwoHundredTenDescriptionsStillStart)
{
    // Adds 210 descriptions, PICTURE_100 to PICTURE_309, giving 211 with PICTURE_1.txt; the list
    // still holds 210. Entry 210 being PICTURE_308.txt fits a list counted from 1 in name order,
    // where PICTURE_1.txt sorts before PICTURE_100.txt, so PICTURE_309.txt is the one left out.
    for (int i = 100; i < 310; ++i)
        writeBytes(p.data() / ("PICTURE_" + std::to_string(i) + ".txt"), "000 x\r\n");
    Form_Activate(*g);
    EXPECT_TRUE(p.fatalMessages.empty());
    EXPECT_EQ(g->state.currentPuzzle, "PICTURE_1.txt");
    EXPECT_EQ(g->state.puzzleFileCount, 210);
    EXPECT_EQ(g->state.puzzleFiles[210], "PICTURE_308.txt");
    EXPECT_TRUE(g->form.Image1[23].visible);
}

TEST_F(Load, LaterLoadsNeitherRescaleNorReseed)
{
    Form_Activate(*g);
    // Slot 100 lies beyond the 24 pieces, so only the one-time scaling could move it.
    const double outerWidth = g->form.outerWidth, outerLeft = g->form.outerLeft;
    const float slotLeft = g->form.Image1[100].left;
    loadPuzzle(*g);
    EXPECT_EQ(g->form.outerWidth, outerWidth);
    EXPECT_EQ(g->form.outerLeft, outerLeft);
    EXPECT_EQ(g->form.Image1[100].left, slotLeft);
    EXPECT_EQ(g->form.List1.fontSize, 11);
    EXPECT_EQ(p.seeds.size(), 1u);
    EXPECT_EQ(p.loadedSounds.size(), 2u);   // the sounds are loaded once
    EXPECT_EQ(p.waitingProgramStarts.size(), 2u);   // started at every load
    EXPECT_NEAR(g->state.designPos.left[100], kSlotDesignPositions[100][0], 1e-3);
}

// The second puzzle has 2 pieces and a red 600 x 400 outline, so a background still showing the
// first outline would fail both checks on the picture.
TEST_F(Load, AnotherPuzzlePaintsOnlyItsOwnOutline)
{
    Form_Activate(*g);
    FixturePuzzle second;
    second.key = "PICTURE_2.txt";
    second.pieces = 2;
    second.mask = "altro.png";
    writePuzzle(p.data(), second);
    QImage red(600, 400, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(QString::fromStdString((p.data() / "maschere" / "altro.png").string()), "PNG"));
    writeSavedLayoutFile(p.data(), "PICTURE_2.txt", 2, "NO", savedPositions(2));
    loadPuzzle(*g);
    EXPECT_EQ(g->form.backgroundPicture.size(), QSize(600, 400));
    EXPECT_EQ(g->form.backgroundPicture.pixel(0, 0), QColor(Qt::red).rgb());
    EXPECT_EQ(g->form.caption, "Puzzle: Prova");
    EXPECT_FALSE(g->form.Image1[2].visible);
}

TEST_F(Load, ALoadEndsARunningPulseWithoutMoveOrSound)
{
    Form_Activate(*g);
    GameState& s = g->state;
    // A pulse half-way on piece 2 ...
    s.pulsePiece = 2;
    s.pulseWidth = g->form.Image1[2].width;
    s.pulseHeight = g->form.Image1[2].height;
    s.pulseStep = 10;
    s.pulseDirection = -1;
    s.pulseActive = 1;
    g->form.Image1[2].stretch = true;
    g->form.Image1[2].width += 10;
    g->form.Image1[2].height += 10;
    g->form.Timer2.enabled = true;
    writeSavedLayoutFile(p.data(), "PICTURE_1.txt", 24, "SI", savedPositions(24));

    // The load must stop the timer, give the piece its own size back and place it from the layout
    // without playing the snap sound.
    loadPuzzle(*g);

    EXPECT_FALSE(g->form.Timer2.enabled);
    EXPECT_EQ(s.pulseStep, 0);
    EXPECT_EQ(s.pulseActive, 0);
    EXPECT_FALSE(g->form.Image1[2].stretch);
    EXPECT_EQ(g->form.Image1[2].width, fixturePieceSize(2).width());
    EXPECT_EQ(g->form.Image1[2].height, fixturePieceSize(2).height());
    EXPECT_EQ(g->form.Image1[2].left, 400 + 3 * 2);   // where the load put it
    EXPECT_TRUE(p.sounds.empty());
}

TEST_F(Load, APulseOnASlotTheNewPuzzleDoesNotUseGetsItsSizeBack)
{
    Form_Activate(*g);
    GameState& s = g->state;
    // The pulse sits on slot 100, which a 24-piece puzzle never shows; its size comes back from
    // pulseWidth and pulseHeight, 60 x 60, not from a piece picture.
    s.pulsePiece = 100;
    s.pulseWidth = 60;
    s.pulseHeight = 60;
    s.pulseStep = 4;
    g->form.Image1[100].stretch = true;
    g->form.Image1[100].width = 64;
    g->form.Image1[100].height = 64;
    g->form.Timer2.enabled = true;
    loadPuzzle(*g);
    EXPECT_FALSE(g->form.Timer2.enabled);
    EXPECT_FALSE(g->form.Image1[100].stretch);
    EXPECT_EQ(g->form.Image1[100].width, 60);
    EXPECT_EQ(g->form.Image1[100].height, 60);
    EXPECT_EQ(s.pulseStep, 0);
}

// A data folder with one fault each: the load ends with an error that names
// the file at fault, and the saved layout is left byte for byte as it was.
struct Fault {
    const char* name;
    std::function<void(ScriptedPlatform&)> breakIt;
    // Checked as a substring of GameError::file().
    const char* file;   // part of the path the error must name
};

class BrokenDataFolder : public ::testing::TestWithParam<Fault> {};

// Each case breaks one thing in an otherwise valid 4-piece folder, then requires a GameError, a
// layout file present or absent as before with the same bytes, and no .tmp file left in the
// folder.
TEST_P(BrokenDataFolder, EndsTheLoadNamingTheFileAndWritesNothing)
{
    ScriptedPlatform p;
    FixturePuzzle puzzle;
    puzzle.pieces = 4;
    writePuzzle(p.data(), puzzle);
    writeSavedLayoutFile(p.data(), "PICTURE_1.txt", 4, "NO", savedPositions(4));
    GetParam().breakIt(p);
    const bool hadLayout = fs::exists(p.data() / "num_schema.txt");
    const std::string before = readBytes(p.data() / "num_schema.txt");

    Game g(p);
    try {
        Form_Activate(g);
        FAIL() << "the load went through";
    } catch (const GameError& e) {
        EXPECT_NE(e.file().find(GetParam().file), std::string::npos) << e.message();
        EXPECT_FALSE(e.problem().empty());
    }
    EXPECT_EQ(fs::exists(p.data() / "num_schema.txt"), hadLayout);
    EXPECT_EQ(readBytes(p.data() / "num_schema.txt"), before);
    for (auto& entry : fs::directory_iterator(p.data()))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

namespace {

void put(ScriptedPlatform& p, const std::string& name, const std::string& bytes) { writeBytes(p.data() / name, bytes); }

// The layout's key and count-and-flag lines, then three of the four position lines; the cases
// below add a bad fourth line, leave it out, or replace the whole file.
const std::string kLayoutHead = "PICTURE_1.txt\r\n004 NO\r\n";
const std::string kPositions = "0001 0001\r\n0002 0002\r\n0003 0003\r\n";

} // namespace

// Each case names the file its error must mention; the generated test name is the case's name.
INSTANTIATE_TEST_SUITE_P(
    Faults, BrokenDataFolder,
    ::testing::Values(
        Fault{"NoSavedLayout", [](ScriptedPlatform& p) { fs::remove(p.data() / "num_schema.txt"); }, "num_schema.txt"},
        Fault{"PositionNotWhole", [](ScriptedPlatform& p) { put(p, "num_schema.txt", kLayoutHead + kPositions + "0004 00x4\r\n"); },
              "num_schema.txt"},
        Fault{"MissingPositionLine", [](ScriptedPlatform& p) { put(p, "num_schema.txt", kLayoutHead + kPositions); },
              "num_schema.txt"},
        Fault{"CountAbove208", [](ScriptedPlatform& p) { put(p, "num_schema.txt", "PICTURE_1.txt\r\n209 NO\r\n"); },
              "num_schema.txt"},
        Fault{"KeyLeavesTheFolder",
              [](ScriptedPlatform& p) { put(p, "num_schema.txt", "../PICTURE_1.txt\r\n000 NO\r\n"); }, "num_schema.txt"},
        Fault{"NoDescriptionFile", [](ScriptedPlatform& p) { fs::remove(p.data() / "PICTURE_1.txt"); }, "PICTURE_1.txt"},
        Fault{"LengthNotANumber",
              [](ScriptedPlatform& p) {
                  std::string d = readBytes(p.data() / "PICTURE_1.txt");
                  // Three nested finds reach the start of the fourth line of the description, and
                  // its first character becomes 'x'.
                  d.replace(d.find("\r\n", d.find("\r\n", d.find("\r\n") + 2) + 2) + 2, 1, "x");
                  put(p, "PICTURE_1.txt", d);
              },
              "PICTURE_1.txt"},
        Fault{"OutlineNameLeavesTheFolder",
              [](ScriptedPlatform& p) {
                  std::string d = readBytes(p.data() / "PICTURE_1.txt");
                  // Replaces the 12 characters of "contorno.png" with a name that climbs out of
                  // the folder.
                  d.replace(d.find("contorno.png"), 12, "../../../etc/x.png");
                  put(p, "PICTURE_1.txt", d);
              },
              "PICTURE_1.txt"},
        Fault{"NoBundle", [](ScriptedPlatform& p) { fs::remove(p.data() / "PICTURE_1.gif"); }, "PICTURE_1.gif"},
        Fault{"PieceNotAPicture",
              [](ScriptedPlatform& p) {
                  // The preview stays whole, the pieces after it become noise.
                  std::string b = readBytes(p.data() / "PICTURE_1.gif");
                  // The preview's length comes from encoding the same 50 x 40 dark green GIF, so
                  // only the bytes after it are overwritten.
                  const size_t preview = gifBytes(50, 40, Qt::darkGreen).size();
                  std::fill(b.begin() + long(preview), b.end(), 'x');
                  put(p, "PICTURE_1.gif", b);
              },
              "PICTURE_1.gif"},
        Fault{"NoSolutionFile", [](ScriptedPlatform& p) { fs::remove(p.data() / "soluzione_001.txt"); },
              "soluzione_001.txt"},
        Fault{"SolutionOutside16Bits", [](ScriptedPlatform& p) { put(p, "soluzione_001.txt", "0;0\r\n40000;1\r\n"); },
              "soluzione_001.txt"},
        Fault{"Over211SolutionLines",
              [](ScriptedPlatform& p) {
                  // 212 lines, one more than the 211 allowed.
                  std::string s;
                  for (int i = 0; i < 212; ++i)
                      s += "1;1\r\n";
                  put(p, "soluzione_001.txt", s);
              },
              "soluzione_001.txt"},
        Fault{"NoOutline", [](ScriptedPlatform& p) { fs::remove(p.data() / "maschere" / "contorno.png"); },
              "contorno.png"},
        Fault{"OutlineNotAPicture",
              [](ScriptedPlatform& p) { writeBytes(p.data() / "maschere" / "contorno.png", "not a picture"); },
              "contorno.png"},
        Fault{"WaitingProgramWontStart", [](ScriptedPlatform& p) { p.waitingProgramFails = true; }, "attesa"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Mouse events before the first load ---

namespace {

struct EarlyInput {
    const char* what;
    void (*send)(Game& g);
};

// Lets gtest print a parameter by its description.
void PrintTo(const EarlyInput& e, std::ostream* os) { *os << e.what; }

// Takes the unactivated Load fixture and adds a parameter for the input to send.
class MouseBeforeTheFirstLoad : public Load, public ::testing::WithParamInterface<EarlyInput> {};

} // namespace

TEST_P(MouseBeforeTheFirstLoad, IsNotHandledAndTheLoadRecordsTheDesignPlaces)
{
    Game& game = *g;
    // Copies taken before the input, so any field it touched shows up in the comparisons.
    const Form before = game.form;
    const GameState stateBefore = game.state;

    GetParam().send(game);

    for (int i = 0; i < kSlotCount; ++i) {
        EXPECT_EQ(game.form.Image1[i].left, before.Image1[i].left) << i;
        EXPECT_EQ(game.form.Image1[i].top, before.Image1[i].top) << i;
    }
    EXPECT_EQ(game.form.drawingOrder, before.drawingOrder);
    EXPECT_EQ(game.form.Shape1.visible, before.Shape1.visible);
    EXPECT_EQ(game.state.selectionState, stateBefore.selectionState);
    EXPECT_EQ(game.state.draggedPiece, stateBefore.draggedPiece);
    EXPECT_EQ(game.state.selectedCount, stateBefore.selectedCount);

    // The first load then records every slot's design place, and restores
    // the saved layout.
    Form_Activate(game);
    for (int i = 0; i < kSlotCount; ++i) {
        EXPECT_NEAR(game.state.designPos.left[i], kSlotDesignPositions[i][0], 1e-3) << i;
        EXPECT_NEAR(game.state.designPos.top[i], kSlotDesignPositions[i][1], 1e-3) << i;
    }
    const auto saved = savedPositions(24);
    for (int i = 0; i < 24; ++i) {
        EXPECT_EQ(game.form.Image1[i].top, saved[size_t(i)].first) << i;
        EXPECT_EQ(game.form.Image1[i].left, saved[size_t(i)].second) << i;
    }
}

// The prefix is empty; each test is named after its input's description.
INSTANTIATE_TEST_SUITE_P(
    , MouseBeforeTheFirstLoad,
    ::testing::Values(
        EarlyInput{"PieceMoveAlone", [](Game& g) { Image1_MouseMove(g, 0, 1, 0, 600, 600); }},
        EarlyInput{"PieceDrag",
                   [](Game& g) {
                       // Piece events carry twips from the piece's corner.
                       Image1_MouseDown(g, 5, 1, 0, 300, 300);
                       Image1_MouseMove(g, 5, 1, 0, 900, 1200);
                       Image1_MouseUp(g, 5, 1, 0, 900, 1200);
                   }},
        EarlyInput{"RightPressOnAPiece", [](Game& g) { Image1_MouseDown(g, 7, 2, 0, 10, 10); }},
        EarlyInput{"FrameOnTheBackground",
                   [](Game& g) {
                       Form_MouseDown(g, 1, 0, 100, 100);
                       Form_MouseMove(g, 1, 0, 700, 600);
                       Form_MouseUp(g, 1, 0, 700, 600);
                   }},
        EarlyInput{"BackgroundMoveAlone", [](Game& g) { Form_MouseMove(g, 0, 0, 400, 300); }}),
    [](const ::testing::TestParamInfo<EarlyInput>& info) { return std::string(info.param.what); });

// --- A load forgets a completed puzzle ---

TEST(LoadAfterCompletion, ASnapAfterARestartDuringTheLastPulsePlaysTheSnapSound)
{
    ScriptedPlatform p;
    FixturePuzzle puzzle;
    puzzle.pieces = 3;
    writePuzzle(p.data(), puzzle);
    // Three pieces, all saved at (0, 0) with flag "NO", so the activation scatters them.
    writeSavedLayoutFile(p.data(), "PICTURE_1.txt", 3, "NO", std::vector<std::pair<int, int>>(3, {0, 0}));
    Game g(p);
    Form_Activate(g);
    GameState& s = g.state;
    Form& f = g.form;

    // Drags piece i by a point 5 px inside it so that its corner lands at (left, top).
    auto drop = [&](int i, double left, double top) {
        // 15 twips per pixel, the value FirstShowingRestoresASavedLayout checks. The move is
        // worked out from the piece's current corner, so the corner lands at (left, top).
        const double tpp = 15;
        Image1_MouseDown(g, i, 1, 0, 5 * tpp, 5 * tpp);
        Image1_MouseMove(g, i, 1, 0, (left + 5 - f.Image1[i].left) * tpp, (top + 5 - f.Image1[i].top) * tpp);
        Image1_MouseUp(g, i, 1, 0, 5 * tpp, 5 * tpp);
    };
    auto runPulse = [&] {
        // Ticks Timer2 until the pulse ends, at most 100 ticks; a pulse still running after that
        // fails the test.
        for (int tick = 0; tick < 100 && f.Timer2.enabled; ++tick)
            Timer2_Timer(g);
        ASSERT_FALSE(f.Timer2.enabled);
    };

    // The puzzle completed: two pieces on their places, the last one snapped.
    for (int i = 0; i < 2; ++i) {
        // Each drop lands a few pixels from the solution place, close enough to snap, as the pulse
        // that follows shows.
        drop(i, s.solutionLeft[i] + 3, s.solutionTop[i] - 4);
        runPulse();
    }
    // The third snap completes the puzzle, and its pulse is still running when the restart comes.
    drop(2, s.solutionLeft[2] - 6, s.solutionTop[2] + 5);
    ASSERT_EQ(s.puzzleSolved, 1);
    ASSERT_TRUE(f.Timer2.enabled);
    const size_t soundsBefore = p.sounds.size();

    // A restart while that pulse runs, then one piece snapped by hand.
    mnuRicomincia_Click(g);
    EXPECT_EQ(s.puzzleSolved, 0);
    EXPECT_FALSE(f.Timer2.enabled);
    EXPECT_EQ(p.sounds.size(), soundsBefore);   // the stopped pulse plays nothing
    // A fresh snap after the restart must end its pulse with the snap sound, not applause, since
    // the puzzle no longer counts as solved.
    drop(1, s.solutionLeft[1] + 2, s.solutionTop[1] + 2);
    ASSERT_TRUE(f.Timer2.enabled) << "the piece did not snap";
    runPulse();
    ASSERT_EQ(p.sounds.size(), soundsBefore + 1);
    EXPECT_EQ(p.sounds.back(), s.snapSoundPath);
    EXPECT_NE(p.sounds.back(), s.applauseSoundPath);
    EXPECT_EQ(s.puzzleSolved, 0);
}
