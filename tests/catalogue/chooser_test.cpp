#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "common/errors.h"
#include "fixtures.h"
#include "handlers.h"
#include "scripted_platform.h"

namespace fs = std::filesystem;

namespace {

using Place = std::pair<float, float>;   // Left, Top

// Three puzzles; the second is current with a saved layout ("SI").
struct Chooser : ::testing::Test {
    ScriptedPlatform p;
    std::unique_ptr<Game> g;

    Chooser()
    {
        FixturePuzzle one;
        one.key = "PICTURE_1.txt";
        one.title = "Uno  ";
        one.pieces = 3;
        writePuzzle(p.data(), one);
        FixturePuzzle two;
        two.key = "PICTURE_2.txt";
        two.title = "Due";
        two.pieces = 4;
        writePuzzle(p.data(), two);
        FixturePuzzle three;
        three.key = "PICTURE_3.txt";
        three.title = "Tre";
        three.pieces = 36;
        writePuzzle(p.data(), three);
        writeSavedLayoutFile(p.data(), "PICTURE_2.txt", 4, "SI", {{1, 2}, {3, 4}, {5, 6}, {7, 8}});
        g = std::make_unique<Game>(p);
        Form_Activate(*g);
    }

    fs::path savedLayout() const { return p.data() / "num_schema.txt"; }
    size_t loads() const { return p.waitingProgramStarts.size(); }

    std::multiset<Place> placesOf(int n) const
    {
        std::multiset<Place> s;
        for (int i = 0; i < n; ++i)
            s.insert({g->form.Image1[i].left, g->form.Image1[i].top});
        return s;
    }
    std::multiset<Place> designPlacesOf(int n) const
    {
        std::multiset<Place> s;
        for (int i = 0; i < n; ++i)
            s.insert({float(g->state.designPos.left[i]), float(g->state.designPos.top[i])});
        return s;
    }
    // The saved-layout file a reload with "NO" writes: the design positions.
    std::string layoutWithDesignPositions(const std::string& key, int n) const
    {
        char line[32];
        std::snprintf(line, sizeof line, "%03d NO", n);
        std::string text = key + "\r\n" + line + "\r\n";
        for (int i = 0; i < n; ++i) {
            std::snprintf(line, sizeof line, "%04d %04d", kSlotDesignPositions[i][1], kSlotDesignPositions[i][0]);
            text += std::string(line) + "\r\n";
        }
        return text;
    }
    void choose(int entry)
    {
        g->form.List1.listIndex = entry;
        List1_Click(*g);
    }
};

} // namespace

TEST_F(Chooser, OpeningListsThePuzzlesAndHighlightsTheCurrentOne)
{
    const std::string before = readBytes(savedLayout());
    mnuNuovo_Click(*g);
    const ListBoxControl& list = g->form.List1;
    EXPECT_TRUE(list.visible);
    EXPECT_EQ(list.items, (std::vector<std::string>{"", " - Uno  ", " - Due", " - Tre", "Una tua foto…"}));
    EXPECT_EQ(list.listIndex, 2);
    EXPECT_EQ(g->form.mnuNuovo.caption, "Chiudi elenco a discesa");
    EXPECT_EQ(loads(), 1u);
    EXPECT_EQ(readBytes(savedLayout()), before);
    EXPECT_EQ(g->form.Image1[0].left, 2);   // the restored layout stays
}

TEST_F(Chooser, TheListIsRebuiltAtEveryOpening)
{
    mnuNuovo_Click(*g);
    mnuNuovo_Click(*g);
    writeBytes(p.data() / "PICTURE_3.txt", "036\r\n");   // title now shorter than five characters
    writeBytes(p.data() / "Picture_0.txt", "000 Zero\r\n");
    buildCatalogue(*g);
    g->state.currentPuzzle = "picture_2.TXT";
    mnuNuovo_Click(*g);
    EXPECT_EQ(g->form.List1.items, (std::vector<std::string>{"", " - Zero", " - Uno  ", " - Due", " - ", "Una tua foto…"}));
    EXPECT_EQ(g->form.List1.listIndex, 3);   // highlighted without regard to case
}

TEST_F(Chooser, TwoClicksOpenAndCloseAndChangeNothingElse)
{
    const Form before = g->form;
    mnuNuovo_Click(*g);
    mnuNuovo_Click(*g);
    EXPECT_FALSE(g->form.List1.visible);
    EXPECT_EQ(g->form.mnuNuovo.caption, "Nuovo schema");
    for (int i = 0; i < kSlotCount; ++i)
        EXPECT_EQ(g->form.Image1[i].left, before.Image1[i].left);
    EXPECT_EQ(loads(), 1u);
}

TEST_F(Chooser, TheEmptyEntryClosesTheList)
{
    const std::string before = readBytes(savedLayout());
    mnuNuovo_Click(*g);
    choose(0);
    EXPECT_FALSE(g->form.List1.visible);
    EXPECT_EQ(g->form.mnuNuovo.caption, "Nuovo schema");
    EXPECT_EQ(loads(), 1u);
    EXPECT_EQ(readBytes(savedLayout()), before);
}

TEST_F(Chooser, ChoosingAPuzzleOf036LoadsItsPiecesDealtOverTheDesignPositions)
{
    mnuNuovo_Click(*g);
    choose(3);
    const GameState& s = g->state;
    EXPECT_EQ(loads(), 2u);
    EXPECT_EQ(s.currentPuzzle, "PICTURE_3.txt");
    EXPECT_EQ(s.pieceCount, 36);
    EXPECT_EQ(s.savedLayoutFlag, "NO");
    EXPECT_EQ(s.busy, 0);
    EXPECT_EQ(g->form.caption, "Puzzle: Tre");
    EXPECT_FALSE(g->form.List1.visible);
    EXPECT_EQ(g->form.mnuNuovo.caption, "Nuovo schema");
    EXPECT_EQ(readBytes(savedLayout()), layoutWithDesignPositions("PICTURE_3.txt", 36));
    EXPECT_EQ(placesOf(36), designPlacesOf(36));
    for (int i = 0; i < kSlotCount; ++i)
        EXPECT_EQ(g->form.Image1[i].visible, i < 36) << i;
    // Slots the new puzzle does not use stand on their design places too.
    EXPECT_EQ(g->form.Image1[100].left, float(s.designPos.left[100]));
}

TEST_F(Chooser, ClickOnTheHighlightedEntryDealsTheCurrentPuzzleAfresh)
{
    mnuNuovo_Click(*g);
    p.draws = {0.9, 0.9, 0.2, 0.5};   // r = 2, 2, 0, 1 for four pieces
    choose(g->form.List1.listIndex);
    EXPECT_EQ(loads(), 2u);
    EXPECT_EQ(g->state.currentPuzzle, "PICTURE_2.txt");
    EXPECT_EQ(readBytes(savedLayout()), layoutWithDesignPositions("PICTURE_2.txt", 4));
    // [0 1 2 3] -> [2 1 0 3] -> [2 0 1 3] -> [1 0 2 3] -> [1 3 2 0]
    const int from[4] = {1, 3, 2, 0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(g->form.Image1[i].left, float(g->state.designPos.left[from[i]])) << i;
        EXPECT_EQ(g->form.Image1[i].top, float(g->state.designPos.top[from[i]])) << i;
    }
}

TEST_F(Chooser, ThePlayersChoiceIsTakenWhileASelectionFrameIsShown)
{
    // A frame has just selected pieces while the list is open.
    mnuNuovo_Click(*g);
    g->state.selectionState = 1;
    g->form.Shape1.visible = true;
    choose(1);
    EXPECT_EQ(loads(), 2u);
    EXPECT_EQ(g->state.currentPuzzle, "PICTURE_1.txt");
    EXPECT_FALSE(g->form.List1.visible);
    EXPECT_EQ(g->state.selectionState, 0);   // the load ends the selection
    EXPECT_FALSE(g->form.Shape1.visible);
}

TEST_F(Chooser, OpeningTheListKeepsASelection)
{
    g->state.selectionState = 1;
    g->form.Shape1.visible = true;
    mnuNuovo_Click(*g);
    EXPECT_EQ(g->form.List1.listIndex, 2);
    EXPECT_EQ(g->state.selectionState, 1);
    EXPECT_TRUE(g->form.Shape1.visible);
}

TEST_F(Chooser, NothingHappensWhileBusy)
{
    const std::string before = readBytes(savedLayout());
    mnuNuovo_Click(*g);
    g->state.busy = 1;   // a replay runs
    mnuNuovo_Click(*g);
    EXPECT_TRUE(g->form.List1.visible);
    choose(3);
    mnuRicomincia_Click(*g);
    EXPECT_TRUE(g->form.List1.visible);
    EXPECT_EQ(g->form.mnuNuovo.caption, "Chiudi elenco a discesa");
    EXPECT_EQ(g->state.currentPuzzle, "PICTURE_2.txt");
    EXPECT_EQ(loads(), 1u);
    EXPECT_EQ(readBytes(savedLayout()), before);

    g->form.List1.visible = false;
    mnuNuovo_Click(*g);
    EXPECT_FALSE(g->form.List1.visible);
}

TEST_F(Chooser, RestartWritesNoAndDealsAnew)
{
    EXPECT_EQ(g->form.Image1[0].left, 2);   // the saved layout is shown
    p.draws = {0.9, 0.9, 0.2, 0.5};
    mnuRicomincia_Click(*g);
    EXPECT_EQ(loads(), 2u);
    EXPECT_EQ(g->state.savedLayoutFlag, "NO");
    EXPECT_EQ(g->state.pieceCount, 4);
    EXPECT_EQ(readBytes(savedLayout()), layoutWithDesignPositions("PICTURE_2.txt", 4));
    EXPECT_EQ(placesOf(4), designPlacesOf(4));
    EXPECT_EQ(g->form.Image1[0].left, float(g->state.designPos.left[1]));

    // Deals anew: other draws, another order, the same places.
    p.draws = {0.1, 0.1, 0.1, 0.1};
    mnuRicomincia_Click(*g);
    EXPECT_EQ(placesOf(4), designPlacesOf(4));
    EXPECT_EQ(g->form.Image1[0].left, float(g->state.designPos.left[3]));
}

TEST_F(Chooser, RestartWithTheListOpenHidesItButKeepsTheCaption)
{
    mnuNuovo_Click(*g);
    mnuRicomincia_Click(*g);
    EXPECT_FALSE(g->form.List1.visible);
    EXPECT_EQ(g->form.mnuNuovo.caption, "Chiudi elenco a discesa");
    mnuNuovo_Click(*g);   // the next click opens the list again
    EXPECT_TRUE(g->form.List1.visible);
    EXPECT_EQ(g->form.mnuNuovo.caption, "Chiudi elenco a discesa");
}

TEST_F(Chooser, AnUnusablePieceCountIsToldAndNothingIsWritten)
{
    const std::string before = readBytes(savedLayout());
    for (const char* line1 : {"209 Troppi", "abc Lettere", "", "-01 Meno"}) {
        writeBytes(p.data() / "PICTURE_3.txt", std::string(line1) + "\r\ncontorno.png\r\n10\r\n");
        g->form.message.clear();
        mnuNuovo_Click(*g);
        ASSERT_TRUE(g->form.List1.visible);
        choose(3);
        const std::string& m = g->form.message;
        EXPECT_NE(m.find((p.data() / "PICTURE_3.txt").string() + "\": riga 1: il numero di pezzi"), std::string::npos)
            << line1 << ": " << m;
        EXPECT_EQ(readBytes(savedLayout()), before) << line1;
        EXPECT_EQ(loads(), 1u);
        // The game goes on with the puzzle it had, the list closed as after a choice.
        EXPECT_EQ(g->state.currentPuzzle, "PICTURE_2.txt");
        EXPECT_EQ(g->state.pieceCount, 4);
        EXPECT_FALSE(g->form.List1.visible);
        EXPECT_EQ(g->form.mnuNuovo.caption, "Nuovo schema");
    }
}

TEST_F(Chooser, ADescriptionGoneSinceTheLoadIsListedByNameAndChoosingItIsTold)
{
    const std::string before = readBytes(savedLayout());
    fs::remove(p.data() / "PICTURE_3.txt");
    mnuNuovo_Click(*g);
    ASSERT_TRUE(g->form.List1.visible);
    EXPECT_EQ(g->form.List1.items, (std::vector<std::string>{"", " - Uno  ", " - Due", " - PICTURE_3.txt", "Una tua foto…"}));
    choose(3);
    EXPECT_EQ(g->form.message.rfind("Il puzzle PICTURE_3.txt non si può aprire:\nFile \"" +
                                        (p.data() / "PICTURE_3.txt").string() + "\": il file non esiste",
                                    0),
              0u)
        << g->form.message;
    EXPECT_EQ(g->state.currentPuzzle, "PICTURE_2.txt");
    EXPECT_EQ(loads(), 1u);
    EXPECT_EQ(readBytes(savedLayout()), before);
}

// --- A puzzle the load cannot read, chosen or restarted ---

namespace {

// Replaces line `n` (from 1) of a CR LF text file.
void replaceLine(const fs::path& file, int n, const std::string& text)
{
    std::string all = readBytes(file);
    size_t begin = 0;
    for (int k = 1; k < n; ++k)
        begin = all.find("\r\n", begin) + 2;
    const size_t end = all.find("\r\n", begin);
    all.replace(begin, end - begin, text);
    writeBytes(file, all);
}

// One fault in the files of puzzle PICTURE_<n>: description, bundle, outline
// or solution file.
struct PuzzleFault {
    const char* what;
    void (*apply)(const fs::path& data, const std::string& n);
};

void PrintTo(const PuzzleFault& f, std::ostream* os) { *os << f.what; }

const PuzzleFault kPuzzleFaults[] = {
    {"MissingBundle", [](const fs::path& d, const std::string& n) { fs::remove(d / ("PICTURE_" + n + ".gif")); }},
    {"TruncatedBundle",
     [](const fs::path& d, const std::string& n) {
         const fs::path bundle = d / ("PICTURE_" + n + ".gif");
         const std::string bytes = readBytes(bundle);
         writeBytes(bundle, bytes.substr(0, bytes.size() / 2));
     }},
    {"PieceNotAPicture",
     [](const fs::path& d, const std::string& n) {
         // The first piece's bytes overwritten: the preview is still fine.
         const fs::path bundle = d / ("PICTURE_" + n + ".gif");
         std::string bytes = readBytes(bundle);
         const size_t preview = gifBytes(50, 40, Qt::darkGreen).size();
         for (size_t k = preview; k < preview + 12; ++k)
             bytes[k] = 'x';
         writeBytes(bundle, bytes);
     }},
    {"LengthNotANumber",
     [](const fs::path& d, const std::string& n) { replaceLine(d / ("PICTURE_" + n + ".txt"), 5, "12a"); }},
    {"DescriptionCutShort",
     [](const fs::path& d, const std::string& n) {
         const fs::path desc = d / ("PICTURE_" + n + ".txt");
         std::string all = readBytes(desc);
         size_t end = 0;
         for (int k = 0; k < 5; ++k)
             end = all.find("\r\n", end) + 2;
         writeBytes(desc, all.substr(0, end));
     }},
    {"MissingOutline",
     [](const fs::path& d, const std::string& n) { replaceLine(d / ("PICTURE_" + n + ".txt"), 2, "mancante.png"); }},
    {"OutlineNotAPicture",
     [](const fs::path& d, const std::string& n) {
         writeBytes(d / "maschere" / "rotto.png", "not a picture");
         replaceLine(d / ("PICTURE_" + n + ".txt"), 2, "rotto.png");
     }},
    {"MissingSolutionFile",
     [](const fs::path& d, const std::string& n) { fs::remove(d / ("soluzione_00" + n + ".txt")); }},
    {"SolutionOutOfRange",
     [](const fs::path& d, const std::string& n) { writeBytes(d / ("soluzione_00" + n + ".txt"), "0;0\r\n99999;1\r\n"); }},
};

// The message the load itself gives on the data folder as it stands, with
// the saved layout naming `key`.
std::string loadMessage(ScriptedPlatform& p, const std::string& key, int count)
{
    writeSavedLayoutFile(p.data(), key, count, "NO", std::vector<std::pair<int, int>>(size_t(count), {0, 0}));
    Game fresh(p);
    try {
        Form_Activate(fresh);
    } catch (const GameError& e) {
        return e.message();
    }
    return "the load went through";
}

struct BrokenPuzzle : Chooser, ::testing::WithParamInterface<PuzzleFault> {
    fs::path temporaryFile() const { return p.data() / "FileTemp.gif"; }
};

} // namespace

TEST_P(BrokenPuzzle, ChoosingItTellsWhatTheLoadWouldAndTheGameGoesOn)
{
    GetParam().apply(p.data(), "3");
    const std::string layout = readBytes(savedLayout());
    const std::string temporary = readBytes(temporaryFile());
    const std::string caption = g->form.caption;
    mnuNuovo_Click(*g);
    EXPECT_NO_THROW(choose(3));
    const std::string message = g->form.message;
    EXPECT_EQ(readBytes(savedLayout()), layout);
    EXPECT_EQ(readBytes(temporaryFile()), temporary);
    EXPECT_EQ(loads(), 1u);
    // The previous puzzle stays in play: its pieces where the player left
    // them, the list closed as after a choice.
    EXPECT_EQ(g->state.currentPuzzle, "PICTURE_2.txt");
    EXPECT_EQ(g->state.pieceCount, 4);
    EXPECT_EQ(g->state.savedLayoutFlag, "SI");
    EXPECT_EQ(g->form.caption, caption);
    EXPECT_EQ(g->form.Image1[0].left, 2);
    EXPECT_EQ(g->form.Image1[3].top, 7);
    EXPECT_FALSE(g->form.List1.visible);
    EXPECT_EQ(g->form.mnuNuovo.caption, "Nuovo schema");
    // The message names the puzzle and says what the load would have said.
    EXPECT_EQ(message.rfind("Il puzzle \"Tre\" (PICTURE_3.txt) non si può aprire:\n", 0), 0u) << message;
    EXPECT_NE(message.find(loadMessage(p, "PICTURE_3.txt", 36)), std::string::npos) << message;
}

TEST_P(BrokenPuzzle, RestartingItTellsWhatTheLoadWouldAndTheGameGoesOn)
{
    GetParam().apply(p.data(), "2");
    const std::string layout = readBytes(savedLayout());
    mnuNuovo_Click(*g);   // the list open: a restart closes it either way
    EXPECT_NO_THROW(mnuRicomincia_Click(*g));
    const std::string message = g->form.message;
    EXPECT_EQ(readBytes(savedLayout()), layout);
    EXPECT_EQ(loads(), 1u);
    EXPECT_EQ(g->state.currentPuzzle, "PICTURE_2.txt");
    EXPECT_EQ(g->state.pieceCount, 4);
    EXPECT_EQ(g->form.Image1[0].left, 2);
    EXPECT_EQ(g->form.Image1[3].top, 7);
    EXPECT_FALSE(g->form.List1.visible);
    EXPECT_NE(message.find("(PICTURE_2.txt) non si può ricominciare:\n"), std::string::npos) << message;
    EXPECT_NE(message.find(loadMessage(p, "PICTURE_2.txt", 4)), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(, BrokenPuzzle, ::testing::ValuesIn(kPuzzleFaults),
                         [](const ::testing::TestParamInfo<PuzzleFault>& info) { return std::string(info.param.what); });

TEST_F(Chooser, AHealthyChoiceLeavesNoScratchFileBehind)
{
    // A temporary folder of the test's own: other test programs running
    // beside this one make and remove scratch files in the system's.
    const fs::path tmp = p.data().parent_path() / "tmp";
    fs::create_directories(tmp);
    const char* oldTmp = std::getenv("TMPDIR");
    const std::string savedTmp = oldTmp ? oldTmp : "";
    ::setenv("TMPDIR", tmp.c_str(), 1);
    struct RestoreTmp {
        const char* old; std::string saved;
        ~RestoreTmp() { old ? ::setenv("TMPDIR", saved.c_str(), 1) : ::unsetenv("TMPDIR"); }
    } restore{oldTmp, savedTmp};
    ASSERT_EQ(fs::temp_directory_path(), tmp);
    auto scratchFiles = [&] {
        int n = 0;
        for (const auto& e : fs::directory_iterator(tmp))
            n += e.path().filename().string().rfind("puzzle-prova-", 0) == 0;
        return n;
    };
    const int before = scratchFiles();
    mnuNuovo_Click(*g);
    choose(1);
    EXPECT_EQ(g->state.currentPuzzle, "PICTURE_1.txt");
    EXPECT_EQ(loads(), 2u);
    EXPECT_EQ(scratchFiles(), before);
    // The load wrote the game's own temporary file: it begins with the last piece.
    const std::string last = gifBytes(fixturePieceSize(2).width(), fixturePieceSize(2).height(), fixturePieceColour(2));
    EXPECT_EQ(readBytes(p.data() / "FileTemp.gif").substr(0, last.size()), last);
}

// --- Reports of a list that has closed ---

TEST_F(Chooser, AReportFromTheHiddenListDoesNothing)
{
    // A quick press and drag across two entries queued two reports: the
    // first loads its puzzle and closes the list, the second comes after.
    mnuNuovo_Click(*g);
    choose(3);
    ASSERT_EQ(g->state.currentPuzzle, "PICTURE_3.txt");
    const std::string layout = readBytes(savedLayout());
    choose(1);
    EXPECT_EQ(g->state.currentPuzzle, "PICTURE_3.txt");
    EXPECT_EQ(loads(), 2u);
    EXPECT_EQ(readBytes(savedLayout()), layout);
    EXPECT_FALSE(g->form.List1.visible);
    // The empty entry's report changes no caption either.
    g->form.mnuNuovo.caption = "Chiudi elenco a discesa";
    choose(0);
    EXPECT_EQ(g->form.mnuNuovo.caption, "Chiudi elenco a discesa");
    // Open again, a report counts as before.
    mnuNuovo_Click(*g);
    choose(2);
    EXPECT_EQ(g->state.currentPuzzle, "PICTURE_2.txt");
    EXPECT_EQ(loads(), 3u);
}

// --- The piece count of line 1 with blanks in front ---

struct LeadingBlanks {
    const char* line1;
    int pieces;
    const char* listTitle;
    const char* caption;
};

inline void PrintTo(const LeadingBlanks& c, std::ostream* os) { *os << '"' << c.line1 << '"'; }

class ChooserLeadingBlanks : public Chooser, public ::testing::WithParamInterface<LeadingBlanks> {};

TEST_P(ChooserLeadingBlanks, CountReadFromTheFirstThreeCharacters)
{
    FixturePuzzle three;
    three.key = "PICTURE_3.txt";
    three.pieces = 36;
    three.line1 = GetParam().line1;
    writePuzzle(p.data(), three);
    mnuNuovo_Click(*g);
    EXPECT_EQ(g->form.List1.items[3], std::string(" - ") + GetParam().listTitle);
    choose(3);
    EXPECT_EQ(g->state.pieceCount, GetParam().pieces);
    EXPECT_EQ(g->form.caption, std::string("Puzzle: ") + GetParam().caption);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(g->form.Image1[i].visible, i < GetParam().pieces) << i;
    EXPECT_EQ(readBytes(savedLayout()).substr(0, 21),
              "PICTURE_3.txt\r\n" + std::string(GetParam().pieces < 10 ? "00" : "0") +
                  std::to_string(GetParam().pieces) + " NO");
}

INSTANTIATE_TEST_SUITE_P(, ChooserLeadingBlanks,
                         // The caption takes the title from line 1 trimmed, the list as read.
                         ::testing::Values(LeadingBlanks{" 36 Tre", 36, "Tre", "re"},
                                           LeadingBlanks{"  6 Sei", 6, "Sei", "i"},
                                           // Two blanks before 048: the count is "  0".
                                           LeadingBlanks{"  048 Castle", 0, "8 Castle", "Castle"}));

// --- A current puzzle that has left the catalogue ---

TEST_F(Chooser, ARestartWhoseCurrentPuzzleLeftTheCatalogueKeepsThePreviousOutline)
{
    // The current puzzle's own outline, red, tells it from every other.
    QImage red(600, 400, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(QString::fromStdString((p.data() / "maschere" / "rosso.png").string()), "PNG"));
    replaceLine(p.data() / "PICTURE_2.txt", 2, "rosso.png");
    mnuRicomincia_Click(*g);
    ASSERT_EQ(g->form.backgroundPicture.size(), QSize(600, 400));

    // Its description file goes; the solution file and the outline stay.
    fs::remove(p.data() / "PICTURE_2.txt");
    fs::remove(p.data() / "maschere" / "contorno.png");
    p.draws = {0.9, 0.9, 0.2, 0.5};
    mnuRicomincia_Click(*g);
    EXPECT_EQ(loads(), 3u);
    EXPECT_EQ(g->state.puzzleFileCount, 2);
    EXPECT_EQ(g->state.maskName, "rosso.png");
    EXPECT_EQ(g->form.backgroundPicture.size(), QSize(600, 400));
    EXPECT_EQ(g->form.backgroundPicture.pixel(0, 0), QColor(Qt::red).rgb());
    EXPECT_EQ(g->form.caption, "Puzzle: Due");
    EXPECT_EQ(placesOf(4), designPlacesOf(4));
}

// "Una tua foto…", the list's last entry after the three puzzles, and Ctrl+O
// (choosePhoto) ask the window for the desktop's file chooser; neither loads
// nor writes anything, and the board stays as it is.
TEST_F(Chooser, ThePhotoEntryAndCtrlOAskForTheFileChooserAndLeaveTheBoard)
{
    struct Way {
        const char* name;
        bool listOpen;
        bool fromList;   // the entry, else Ctrl+O
    };
    const Way ways[] = {
        {"the list's last entry", true, true},
        {"Ctrl+O", false, false},
        {"Ctrl+O with the list open", true, false},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        g->form.photoChooserAsked = false;
        g->form.List1.visible = false;
        if (way.listOpen) {
            mnuNuovo_Click(*g);
            ASSERT_EQ(g->form.List1.items.back(), "Una tua foto…");
        }
        const std::string before = readBytes(savedLayout());
        const std::multiset<Place> board = placesOf(4);
        const std::string caption = g->form.mnuNuovo.caption;
        if (way.fromList)
            choose(4);
        else
            choosePhoto(*g);
        EXPECT_TRUE(g->form.photoChooserAsked);
        EXPECT_EQ(loads(), 1u);
        EXPECT_EQ(readBytes(savedLayout()), before);
        EXPECT_EQ(g->state.currentPuzzle, "PICTURE_2.txt");
        EXPECT_EQ(placesOf(4), board);
        if (way.fromList) {
            // Chosen from the list, the entry closes it as every choice does.
            EXPECT_FALSE(g->form.List1.visible);
            EXPECT_EQ(g->form.mnuNuovo.caption, "Nuovo schema");
        } else {
            EXPECT_EQ(g->form.List1.visible, way.listOpen);
            EXPECT_EQ(g->form.mnuNuovo.caption, caption);
        }
    }
}

TEST_F(Chooser, NoPhotoIsAskedForWhileBusy)
{
    mnuNuovo_Click(*g);
    g->state.busy = 1;   // a replay runs
    choose(4);
    choosePhoto(*g);
    EXPECT_FALSE(g->form.photoChooserAsked);
    EXPECT_TRUE(g->form.List1.visible);
    EXPECT_EQ(loads(), 1u);
}
