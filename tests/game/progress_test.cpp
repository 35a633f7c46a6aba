// The player's progress on each puzzle: recorded by the game itself, resumed
// whenever the puzzle is loaded again, dropped only by the player's word.
#include <gtest/gtest.h>

#include <functional>

#include "catalogue/photo.h"
#include "fixtures.h"
#include "game/progress.h"
#include "handlers.h"
#include "scripted_platform.h"

namespace fs = std::filesystem;

namespace {

// Six pieces saved in a row below the board, clear of their places on it.
std::vector<std::pair<int, int>> savedRow()
{
    // Piece i is saved at top 450, left 600 + 60·i: piece 2 at (450, 720), piece 3 at (450, 780).
    // The tests below compare against these places to tell the saved layout from a record or a
    // deal.
    std::vector<std::pair<int, int>> pos;
    for (int i = 0; i < 6; ++i)
        pos.push_back({450, 600 + 60 * i});   // Top, Left
    return pos;
}

// Every fixture default is kept except the piece count, which is six to match savedRow and the
// saved layout.
FixturePuzzle firstPuzzle()
{
    FixturePuzzle puzzle;
    puzzle.pieces = 6;
    return puzzle;
}

// A second puzzle with a different key, title and piece count, so choosing it really replaces the
// board.
FixturePuzzle secondPuzzle()
{
    FixturePuzzle puzzle;
    puzzle.key = "PICTURE_2.txt";
    puzzle.title = "Seconda";
    puzzle.pieces = 4;
    return puzzle;
}

// Two puzzles, the saved layout on the first with "SI", progress kept.
struct Player {
    // The platform's folders outlive each Game, so every start() reads the files the previous game
    // left.
    ScriptedPlatform p;
    // Made anew by each start(), so a second start() plays the part of restarting the program.
    std::unique_ptr<Game> g;

    // The flag is written into the saved layout for the first puzzle. Both puzzles and the layout
    // are on disk before any game starts.
    explicit Player(const std::string& flag = "SI")
    {
        // Set before start(), since the Game is built from this platform.
        p.progress = (p.folder() / "stato" / "progressi").string();
        writePuzzle(p.data(), firstPuzzle());
        writePuzzle(p.data(), secondPuzzle());
        writeSavedLayoutFile(p.data(), "PICTURE_1.txt", 6, flag, savedRow());
    }

    // Any previous Game is dropped, then the form is activated, which loads the board from the
    // files on disk.
    void start()
    {
        g = std::make_unique<Game>(p);
        Form_Activate(*g);
    }

    // Where the progress record for a puzzle key lives, under the progress folder.
    fs::path record(const std::string& key = "PICTURE_1.txt") const { return progressFile(p.progress, key); }

    // Returns (top, left), the reverse of drag's (left, top): drag(2, 700, 300) gives at(2) ==
    // (300, 700).
    std::pair<float, float> at(int i) const { return {g->form.Image1[i].top, g->form.Image1[i].left}; }

    // The player drags piece i by a point 5 px inside it to put it at (left, top).
    void drag(int i, double left, double top)
    {
        // Each event gives the pointer as an offset from the piece's place at that moment, in
        // twips, with button 1 and no shift keys.
        auto event = [this](auto handler, int i, double x, double y) {
            const ImageControl& c = g->form.Image1[i];
            handler(*g, i, 1, 0, (x - c.left) * g->state.twipsPerPixelX, (y - c.top) * g->state.twipsPerPixelY);
        };
        const ImageControl& c = g->form.Image1[i];
        // The grab point is 5 px in from the corner and is carried to (left + 5, top + 5), so with
        // that offset kept the corner lands on (left, top).
        event(Image1_MouseDown, i, c.left + 5, c.top + 5);
        event(Image1_MouseMove, i, left + 5, top + 5);
        event(Image1_MouseUp, i, left + 5, top + 5);
    }

    // Opening the "new" menu fills puzzleFiles from index 1 to puzzleFileCount, and the entry
    // whose name matches the key is chosen by its index.
    void choose(const std::string& key)
    {
        mnuNuovo_Click(*g);
        for (int k = 1; k <= g->state.puzzleFileCount; ++k)
            if (g->state.puzzleFiles[k] == key) {
                choosePuzzle(*g, k);
                return;
            }
        // Reached only when no entry matched. FAIL returns from this helper alone, so the caller
        // goes on.
        FAIL() << key << " is not in the catalogue";
    }
};

} // namespace

// A record written by progressRecordText must parse back to the same value. Any prefix of it, and
// each damaged variant, must parse to nothing.
TEST(Progress, ARecordReadsBackWholeAndNothingElseIsARecord)
{
    // The positions include a negative value and a zero pair, so signs and zeros must round-trip.
    const ProgressRecord r{"PICTURE_7.txt", "abc123", {{10, 310}, {-5, 1200}, {0, 0}}};
    const std::string text = progressRecordText(r);
    ASSERT_EQ(parseProgressRecord(text), r);
    // The three lines that come before the piece count, reused so the damaged variants differ only
    // in their piece section.
    const std::string header = "puzzle-gioco progresso 1\nschema PICTURE_7.txt\ncontenuto abc123\n";

    // Every record cut short (a disk that filled up, a copy interrupted) is none.
    for (size_t n = 0; n < text.size(); ++n)
        EXPECT_FALSE(parseProgressRecord(text.substr(0, n)).has_value()) << "cut at " << n;

    // Each variant breaks one rule: the header's version, a key holding a path, an empty content,
    // a count above the slots, a count that disagrees with the lines, a bad number, 40000 past
    // int16's 32767, one number on a line, or bytes that are no text at all.
    const std::vector<std::pair<const char*, std::string>> damaged = {
        {"another header", "puzzle-gioco progresso 2\nschema PICTURE_7.txt\ncontenuto abc123\npezzi 0\n"},
        {"a key that is a path", "puzzle-gioco progresso 1\nschema ../PICTURE_7.txt\ncontenuto abc123\npezzi 0\n"},
        {"no content", "puzzle-gioco progresso 1\nschema PICTURE_7.txt\ncontenuto \npezzi 0\n"},
        {"more pieces than the slots", header + "pezzi 209\n"},
        {"fewer lines than pieces", header + "pezzi 2\n1 2\n"},
        {"more lines than pieces", header + "pezzi 1\n1 2\n3 4\n"},
        {"a position that is no number", header + "pezzi 1\n1 x\n"},
        {"a position beyond 16 bits", header + "pezzi 1\n1 40000\n"},
        {"one number on a line", header + "pezzi 1\n12\n"},
        {"binary noise", std::string("\x89PNG\r\n\x1a\n\0\0", 10)},
    };
    for (const auto& [what, bytes] : damaged)
        EXPECT_FALSE(parseProgressRecord(bytes).has_value()) << what;
}

// For each way the board can be replaced, the moves made before it must come back when the first
// puzzle is chosen again.
TEST(Progress, EveryDoorThatReplacesTheBoardKeepsThePiecesWhereTheyLay)
{
    struct Door {
        const char* what;
        std::function<void(Player&)> go;
    };
    // Choosing the same puzzle again also counts as replacing the board, and must record first.
    const std::vector<Door> doors = {
        {"another puzzle chosen in the list", [](Player& t) { t.choose("PICTURE_2.txt"); }},
        {"the same puzzle chosen again", [](Player& t) { t.choose("PICTURE_1.txt"); }},
        {"a puzzle made from a photo",
         [](Player& t) {
             // A copy of the second puzzle under a new key is written to the data folder before it
             // is played as a made puzzle.
             FixturePuzzle made = secondPuzzle();
             made.key = "PICTURE_1000.txt";
             writePuzzle(t.p.data(), made);
             ASSERT_TRUE(playMadePuzzle(*t.g, "PICTURE_1000.txt"));
         }},
    };
    for (const Door& door : doors) {
        SCOPED_TRACE(door.what);
        // A new Player per door, so each door starts from the same files.
        Player t;
        t.start();
        t.drag(2, 700, 300);
        t.drag(4, 40, 560);
        door.go(t);
        // An empty message means no error was shown to the player.
        ASSERT_EQ(t.g->form.message, "");
        // The saved layout is what the chooser always writes: the puzzle on
        // the board, dealt.
        EXPECT_EQ(readBytes(t.p.data() / "num_schema.txt").substr(0, t.g->state.currentPuzzle.size()),
                  t.g->state.currentPuzzle);
        // Coming back must take pieces 2 and 4 from the record and the rest from the saved layout.
        t.choose("PICTURE_1.txt");
        EXPECT_EQ(t.at(2), std::pair(300.f, 700.f));
        EXPECT_EQ(t.at(4), std::pair(560.f, 40.f));
        EXPECT_EQ(t.at(0), std::pair(450.f, 600.f));   // the pieces not moved, where the saved layout put them
        // Resumed pieces do not count as moves since the load.
        EXPECT_FALSE(piecesMovedSinceLoadOrSave(*t.g));
    }
}

TEST(Progress, RecordsAreWrittenOnlyForPiecesThatMoved)
{
    Player t;
    t.start();
    // Straight after the load nothing differs from what is on disk, so no record is due.
    EXPECT_FALSE(progressDue(*t.g));
    recordProgress(*t.g, false);
    EXPECT_FALSE(fs::exists(t.record()));   // nothing moved: nothing to keep

    // After a move a record is due, and writing it clears that.
    t.drag(1, 700, 300);
    EXPECT_TRUE(progressDue(*t.g));
    recordProgress(*t.g, true);
    EXPECT_FALSE(progressDue(*t.g));
    const auto kept = parseProgressRecord(readBytes(t.record()));
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->key, "PICTURE_1.txt");
    // The record keeps piece 1 as (top 300, left 700), the place drag gave it.
    EXPECT_EQ(kept->pos.at(1), (std::pair<int16_t, int16_t>(300, 700)));

    // Moved back where the saved layout has it: the record must follow.
    t.drag(1, 660, 450);
    // (660, 450) is piece 1's saved place, since 600 + 60 = 660. The record still says (300, 700),
    // so a new record is due.
    EXPECT_TRUE(progressDue(*t.g));
}

TEST(Progress, RicominciaDealsAfreshAndDropsTheProgress)
{
    Player t;
    t.start();
    t.drag(2, 700, 300);
    // Leaving and coming back resumes from the record, which the assertion below confirms before
    // the restart.
    t.choose("PICTURE_2.txt");
    t.choose("PICTURE_1.txt");
    ASSERT_EQ(t.at(2), std::pair(300.f, 700.f));

    // The restart deals the board again and must delete the record.
    mnuRicomincia_Click(*t.g);
    ASSERT_EQ(t.g->form.message, "");
    EXPECT_NE(t.at(2), std::pair(300.f, 700.f));
    EXPECT_FALSE(fs::exists(t.record()));
    // The dealt place is kept to compare with the board after the next return.
    const auto dealt = t.at(2);
    t.choose("PICTURE_2.txt");
    t.choose("PICTURE_1.txt");
    EXPECT_NE(t.at(2), std::pair(300.f, 700.f));   // the old progress does not come back
    EXPECT_EQ(t.at(2), dealt);                     // the same draws deal the same places
}

// At the first start the record and the saved layout compete by file time. A layout flagged SI
// wins only when it is newer, and one flagged NO never wins.
TEST(Progress, TheFirstStartTakesTheNewerOfRecordAndSavedLayout)
{
    struct Case {
        const char* what;
        std::string flag;        // of the saved layout
        int layoutAgeSeconds;    // how long before the record the layout was written (negative: after)
        // Whether piece 3 must come from the record.
        bool resumed;
    };
    const std::vector<Case> cases = {
        {"saved with SI, then moves recorded (the game was killed)", "SI", 60, true},
        {"saved with SI after the record", "SI", -60, false},
        {"chosen (NO), then moves recorded", "NO", 60, true},
        {"chosen (NO) after the record", "NO", -60, true},   // a deal never beats the player's progress
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Player t(c.flag);
        // The record holds savedRow with only piece 3 moved to (333, 444), so piece 3 alone shows
        // which file was used.
        std::vector<std::pair<int16_t, int16_t>> pos;
        for (auto [top, left] : savedRow())
            pos.emplace_back(int16_t(top), int16_t(left));
        pos[3] = {333, 444};
        fs::create_directories(t.record().parent_path());
        writeBytes(t.record(),
                   progressRecordText({"PICTURE_1.txt", puzzleContent(t.p.data(), "PICTURE_1.txt"), pos}));
        const auto recorded = fs::last_write_time(t.record());
        // The layout's time is set relative to the record's: 60 makes it a minute older, −60 a
        // minute newer.
        fs::last_write_time(t.p.data() / "num_schema.txt", recorded - std::chrono::seconds(c.layoutAgeSeconds));

        t.start();
        ASSERT_EQ(t.g->form.message, "");
        EXPECT_EQ(t.at(3) == std::pair(333.f, 444.f), c.resumed);
        if (c.resumed)
            EXPECT_EQ(t.at(0), std::pair(450.f, 600.f));
    }
}

TEST(Progress, ADamagedOrForeignRecordIsIgnoredAndThePuzzlePlays)
{
    struct Case {
        const char* what;
        std::function<std::string(const Player&)> bytes;
    };
    // Six pieces at (1, 2) through (11, 12), so piece 0 at (1, 2) would show the record had been
    // used.
    auto recordWith = [](const std::string& key, const std::string& content) {
        return progressRecordText({key, content, {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}, {11, 12}}});
    };
    const std::vector<Case> cases = {
        {"noise", [](const Player&) { return std::string("\x01\x02 garbage\n"); }},
        {"cut short", [&](const Player& t) {
             // The valid record is cut to its first 90 bytes.
             return recordWith("PICTURE_1.txt", puzzleContent(t.p.data(), "PICTURE_1.txt")).substr(0, 90);
         }},
        {"another puzzle's record under this name", [&](const Player& t) {
             // Stored under the first puzzle's record path, yet naming the second puzzle.
             return recordWith("PICTURE_2.txt", puzzleContent(t.p.data(), "PICTURE_1.txt"));
         }},
        {"empty", [](const Player&) { return std::string(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // With NO a valid record would beat the layout, so only an ignored record leaves piece 0
        // off (1, 2).
        Player t("NO");
        fs::create_directories(t.record().parent_path());
        writeBytes(t.record(), c.bytes(t));
        ASSERT_NO_THROW(t.start());
        EXPECT_EQ(t.g->form.message, "");
        EXPECT_TRUE(t.p.fatalMessages.empty());
        EXPECT_NE(t.at(0), std::pair(1.f, 2.f));   // dealt
        // The game is not left busy after the failed resume.
        EXPECT_EQ(t.g->state.busy, 0);
    }
}

TEST(Progress, APuzzleChangedUnderThePlayersGameIsDealtWithAWord)
{
    struct Case {
        const char* what;
        std::function<void(FixturePuzzle&)> change;
        bool dealt;
    };
    const std::vector<Case> cases = {
        {"other places on the board", [](FixturePuzzle& p) {
             // Six solution lines are added, one per piece, changing where the pieces belong.
             for (int i = 0; i < 6; ++i)
                 p.solutionLines.push_back(std::to_string(20 * i) + ";" + std::to_string(7 * i));
         }, true},
        {"more pieces", [](FixturePuzzle& p) { p.pieces = 7; }, true},
        {"another outline", [](FixturePuzzle& p) { p.mask = "altro.png"; }, true},
        {"only a new title", [](FixturePuzzle& p) { p.title = "Nuovo titolo"; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Player t;
        t.start();
        t.drag(2, 700, 300);
        // The record exists before the puzzle changes under it.
        recordProgress(*t.g, false);
        ASSERT_TRUE(fs::exists(t.record()));

        FixturePuzzle changed = firstPuzzle();
        c.change(changed);
        // The first puzzle is rewritten with one change.
        writePuzzle(t.p.data(), changed);
        // The player's layout was saved before the record, as after a kill.
        fs::last_write_time(t.p.data() / "num_schema.txt", fs::last_write_time(t.record()) - std::chrono::minutes(1));
        t.start();
        if (c.dealt) {
            EXPECT_NE(t.g->form.message.find("è stato aggiornato"), std::string::npos) << t.g->form.message;
            EXPECT_NE(t.g->form.message.find(changed.title), std::string::npos);
            // Piece 2 is neither at its recorded place nor, below, is piece 3 at its saved one
            // (left 600 + 3·60 = 780).
            EXPECT_NE(t.at(2), std::pair(300.f, 700.f));
            EXPECT_NE(t.at(3), std::pair(450.f, 780.f));   // not the layout saved for the old pieces either
            EXPECT_FALSE(fs::exists(t.record()));   // said once
        } else {
            // A title alone does not make the record foreign, so the game resumes silently.
            EXPECT_EQ(t.g->form.message, "");
            EXPECT_EQ(t.at(2), std::pair(300.f, 700.f));
        }
    }
}

TEST(Progress, ALayoutSavedForAnOlderVersionOfItsPuzzleIsDealtWithAWord)
{
    Player t;
    FixturePuzzle grown = firstPuzzle();
    grown.pieces = 8;
    // The layout holds six pieces but the puzzle now has eight, so the layout cannot be used and
    // the board is dealt for eight with a message.
    writePuzzle(t.p.data(), grown);   // the update came after the player saved six pieces
    t.start();
    EXPECT_NE(t.g->form.message.find("è stato aggiornato"), std::string::npos) << t.g->form.message;
    EXPECT_EQ(t.g->state.pieceCount, 8);
}

TEST(Progress, EsciSenzaSalvareDropsTheMovesSinceTheLastLoadOrSave)
{
    // Loaded from the saved layout: the record goes, the next start is the layout's.
    {
        Player t;
        t.start();
        t.drag(2, 700, 300);
        recordProgress(*t.g, true);
        // Forgetting goes back to what was loaded, here the saved layout, so the record is
        // dropped. The platform settles the progress before the check.
        forgetMovesSinceLoadOrSave(*t.g);
        t.p.settleProgress();
        EXPECT_FALSE(fs::exists(t.record()));
        t.start();
        // Piece 2 is back at its saved place: left 600 + 2·60 = 720.
        EXPECT_EQ(t.at(2), std::pair(450.f, 720.f));
    }
    // Loaded from the record: it goes back to where the pieces lay then.
    {
        Player t;
        t.start();
        t.drag(2, 700, 300);
        t.choose("PICTURE_2.txt");
        t.choose("PICTURE_1.txt");   // resumed: piece 2 at (700, 300)
        // Piece 3 moves after the resume, so forgetting must restore the saved (450, 780) for it
        // while keeping piece 2's resumed place.
        t.drag(3, 100, 560);
        recordProgress(*t.g, true);
        forgetMovesSinceLoadOrSave(*t.g);
        t.start();
        EXPECT_EQ(t.at(2), std::pair(300.f, 700.f));
        EXPECT_EQ(t.at(3), std::pair(450.f, 780.f));
    }
}

TEST(Progress, SavingKeepsTheRecordInStepWithTheLayout)
{
    Player t;
    t.start();
    t.drag(2, 700, 300);
    recordProgress(*t.g, true);
    t.drag(5, 100, 560);   // moved after the last record, then saved and ended
    // Saving writes the layout with every current place, then ends the game.
    mnuSalvaSchema_Click(*t.g);
    ASSERT_TRUE(t.p.ended);
    t.start();
    // Both the recorded move and the later, unrecorded one come back from the saved layout.
    EXPECT_EQ(t.at(2), std::pair(300.f, 700.f));
    EXPECT_EQ(t.at(5), std::pair(560.f, 100.f));
}
