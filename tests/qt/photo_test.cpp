// A photo dropped on the real window: the dialog, its choices, and what
// accepting and cancelling leave in the data folder and on the screen.
#include <gtest/gtest.h>

#include <QAction>
#include <QBuffer>
#include <QComboBox>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <thread>
#include <unistd.h>

#include "catalogue/photo.h"
#include "common/textfile.h"
#include "fixtures.h"
#include "handlers.h"
#include "maker/maker.h"
#include "maker/sharp.h"
#include "qt_helpers.h"
#include "scripted_platform.h"
#include "ui/qt/app_exit.h"
#include "ui/qt/main_window.h"
#include "ui/qt/photo_paths.h"
#include "ui/qt/photo_dialog.h"
#include "ui/qt/photo_maker.h"

namespace fs = std::filesystem;

namespace {

// A photo with detail everywhere, so that a misplaced cut or piece shows.
QImage patternPhoto(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb((x * 3) % 256, (y * 5) % 256, ((x + y) * 7) % 256));
    return img;
}

// Every file under a folder with its bytes.
std::map<std::string, std::string> folderContents(const fs::path& folder)
{
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        out[fs::relative(e.path(), folder).string()] = e.is_regular_file() ? readBytes(e.path()) : "<folder>";
    return out;
}

void key(QWidget* w, int k)
{
    QKeyEvent down(QEvent::KeyPress, k, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &down);
    QKeyEvent up(QEvent::KeyRelease, k, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &up);
}

// The real game over a small data folder: one puzzle of 3 pieces, loaded.
class PhotoDrop : public ::testing::Test {
protected:
    void SetUp() override
    {
        testApp();
        appexit::reset();
        writePuzzle(p.data(), FixturePuzzle{});
        writeSavedLayoutFile(p.data(), "PICTURE_1.txt", 3, "SI", {{20, 30}, {40, 50}, {60, 70}});
        photos = p.folder() / "foto";
        fs::create_directories(photos);
        patternPhoto(640, 480).save(QString::fromStdString((photos / "Il mio gatto.png").string()), "PNG");
        patternPhoto(300, 200).save(QString::fromStdString((photos / "altra.jpg").string()), "JPEG");
        writeBytes(photos / "note.txt", "non una foto\r\n");
        window = std::make_unique<MainWindow>(g, GameHandlers::real(), [this](int s) { exits.push_back(s); });
        window->show();
        ASSERT_TRUE(pumpUntil([&] { return g.state.firstActivationDone == 1 && g.state.busy == 0; }));
        ASSERT_TRUE(p.fatalMessages.empty()) << p.fatalMessages.front();
        ASSERT_EQ(window->windowTitle(), "Puzzle: Prova");
        before = folderContents(p.data());
    }
    void TearDown() override
    {
        for (QMessageBox* box : window->findChildren<QMessageBox*>())
            box->close();
        window.reset();
        appexit::reset();
    }

    std::string photo(const char* name) const { return (photos / name).string(); }

    // Files dragged over the board and dropped there, as the window system
    // hands them to the window.
    void drop(const std::vector<std::string>& paths)
    {
        QMimeData data;
        QList<QUrl> urls;
        // As a file manager puts them: the name's bytes percent-encoded,
        // whatever their encoding.
        for (const std::string& path : paths)
            urls.push_back(QUrl::fromEncoded("file://" + QByteArray::fromStdString(path).toPercentEncoding("/")));
        data.setUrls(urls);
        const QPoint onBoard = window->canvas()->mapTo(window.get(), QPoint(500, 300));
        QWindow* handle = window->windowHandle();
        QDragEnterEvent enter(onBoard, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(handle, &enter);
        QDropEvent dropped(onBoard, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(handle, &dropped);
        pumpFor(50);
    }

    PhotoDialog* dialog()
    {
        pumpUntil([&] { return window->photoDialog() && window->photoDialog()->ready(); }, 5000);
        return window->photoDialog();
    }

    // The texts of the message boxes the window shows now.
    std::vector<std::string> messages()
    {
        std::vector<std::string> out;
        for (QMessageBox* box : window->findChildren<QMessageBox*>())
            if (box->isVisible())
                out.push_back(box->text().toStdString());
        return out;
    }

    ScriptedPlatform p;
    Game g{p};
    std::unique_ptr<MainWindow> window;
    std::vector<int> exits;
    fs::path photos;
    std::map<std::string, std::string> before;
};

TEST_F(PhotoDrop, ReturnMakesThePuzzleAndPlaysIt)
{
    drop({photo("Il mio gatto.png")});
    PhotoDialog* d = dialog();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->isModal());
    EXPECT_EQ(d->windowTitle(), "Gioca con la tua foto");
    EXPECT_EQ(d->titleEdit()->text(), "Il mio gatto");
    EXPECT_TRUE(d->createButton()->isDefault());
    EXPECT_EQ(d->createButton()->text(), "Crea e gioca");
    EXPECT_EQ(d->cancelButton()->text(), "Annulla");
    EXPECT_EQ(folderContents(p.data()), before) << "something was written before the player accepted";

    // The counts the photo allows, the default among them near a hundred.
    const std::vector<int> counts = photomaker::pieceCounts(QSize(640, 480), photomaker::styles().front().key);
    ASSERT_EQ(d->piecesBox()->count(), int(counts.size()));
    for (int i = 0; i < d->piecesBox()->count(); ++i)
        EXPECT_EQ(d->piecesBox()->itemData(i).toInt(), counts[size_t(i)]);
    const int pieces = d->piecesBox()->currentData().toInt();
    EXPECT_NEAR(pieces, 100, 12);
    EXPECT_EQ(d->shownPlan().count(), pieces);
    const photomaker::Plan shown = d->shownPlan();

    key(d->titleEdit(), Qt::Key_Return);
    ASSERT_TRUE(pumpUntil([&] { return window->windowTitle() == "Puzzle: Il mio gatto"; }, 10000))
        << window->windowTitle().toStdString();
    EXPECT_TRUE(messages().empty());
    EXPECT_TRUE(exits.empty());

    // The new puzzle's files, numbered as the player's own puzzles are, and
    // the saved layout naming it with "NO".
    for (const char* name : {"PICTURE_1000.txt", "PICTURE_1000.gif", "soluzione_1000.txt", "maschere/maschera_1000.gif",
                             "PICTURE_1000.hd.jpg", "PICTURE_1000.hd.cut"})
        EXPECT_TRUE(fs::exists(p.data() / name)) << name;
    EXPECT_TRUE(readSharpPuzzle(p.data(), "PICTURE_1000.txt").puzzle) << "the companions read back";
    char head[32];
    std::snprintf(head, sizeof head, "PICTURE_1000.txt\r\n%03d NO\r\n", pieces);
    EXPECT_EQ(readBytes(p.data() / "num_schema.txt").substr(0, std::strlen(head)), head);
    EXPECT_EQ(g.state.currentPuzzle, "PICTURE_1000.txt");
    EXPECT_EQ(g.state.pieceCount, pieces);
    EXPECT_EQ(g.state.puzzleFileCount, 2);
    int shownPieces = 0;
    for (const ImageControl& c : g.form.Image1)
        shownPieces += c.visible && !c.picture.isNull();
    EXPECT_EQ(shownPieces, pieces);

    // The cut the preview showed is the cut made: every piece's place on
    // the board is its outline's corner, the picture centred on the board.
    TextReader solution(p.data() / "soluzione_1000.txt");
    const QPointF offset((672 - shown.picture.width()) / 2, (506 - shown.picture.height()) / 2);
    for (int i = 0; i < pieces; ++i) {
        const std::string line = solution.readLine();
        const size_t semi = line.find(';');
        ASSERT_NE(semi, std::string::npos);
        const QPointF at(std::stod(line.substr(0, semi)), std::stod(line.substr(semi + 1)));
        QPointF corner = shown.outlines[size_t(i)].front();
        for (const QPointF& q : shown.outlines[size_t(i)])
            corner = QPointF(std::min(corner.x(), q.x()), std::min(corner.y(), q.y()));
        EXPECT_NEAR(at.x(), offset.x() + corner.x(), 1.0) << "piece " << i;
        EXPECT_NEAR(at.y(), offset.y() + corner.y(), 1.0) << "piece " << i;
    }
}

TEST_F(PhotoDrop, CancelChangesNothing)
{
    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way == 0 ? "Annulla" : "Escape");
        drop({photo("altra.jpg")});
        PhotoDialog* d = dialog();
        ASSERT_NE(d, nullptr);
        if (way == 0)
            d->cancelButton()->click();
        else
            key(d->titleEdit(), Qt::Key_Escape);
        ASSERT_TRUE(pumpUntil([&] { return window->photoDialog() == nullptr; }));
        EXPECT_EQ(folderContents(p.data()), before);
        EXPECT_EQ(window->windowTitle(), "Puzzle: Prova");
        EXPECT_EQ(g.state.currentPuzzle, "PICTURE_1.txt");
        EXPECT_EQ(p.waitingProgramStarts.size(), 1u) << "a load ran";
    }
}

TEST_F(PhotoDrop, SeveralFilesAFolderOrATextFileAreRefusedWithAMessage)
{
    struct Case {
        const char* what;
        std::vector<std::string> paths;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"two photos", {photo("Il mio gatto.png"), photo("altra.jpg")}, "Una foto per volta"},
        {"a folder", {photos.string()}, "è una cartella"},
        {"a text file", {photo("note.txt")}, "non è una foto"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        drop(c.paths);
        ASSERT_TRUE(pumpUntil([&] { return !messages().empty(); }, 2000));
        EXPECT_NE(messages().front().find(c.says), std::string::npos) << messages().front();
        EXPECT_EQ(window->photoDialog(), nullptr);
        for (QMessageBox* box : window->findChildren<QMessageBox*>())
            box->close();
        pumpFor(20);
    }
    EXPECT_EQ(folderContents(p.data()), before);
    EXPECT_EQ(window->windowTitle(), "Puzzle: Prova");
}

TEST_F(PhotoDrop, ADropWhileTheGameIsBusyDoesNothing)
{
    struct Case {
        const char* what;
        std::function<void()> start, stop;
    };
    const std::vector<Case> cases = {
        // The replay's ticks are held back, so it lasts as long as the case.
        {"a replay",
         [&] {
             window->menuAction(0)->trigger();
             window->timer1()->stop();
         },
         [&] {
             window->timer1()->stop();
             g.form.Timer1.enabled = false;
             g.state.busy = 0;
         }},
        {"a snap pulse", [&] { g.state.pulseActive = 1; }, [&] { g.state.pulseActive = 0; }},
        {"a load", [&] { g.state.busy = 1; }, [&] { g.state.busy = 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.start();
        ASSERT_TRUE(g.state.busy == 1 || g.state.pulseActive == 1);
        drop({photo("Il mio gatto.png")});
        drop({photo("note.txt")});
        pumpFor(100);
        EXPECT_EQ(window->photoDialog(), nullptr);
        EXPECT_TRUE(messages().empty());
        c.stop();
    }
    EXPECT_EQ(folderContents(p.data()), before);
}

// A photo handed over by another start of the game (which has ended and
// cannot try again) waits while the game is busy, then opens the dialog; the
// window comes to the front for it.
TEST_F(PhotoDrop, APhotoHandedOverWhileTheGameIsBusyOpensOnceItIsFree)
{
    g.state.pulseActive = 1;
    window->handOver({photo("Il mio gatto.png")});
    pumpFor(300);
    EXPECT_EQ(window->photoDialog(), nullptr);
    g.state.pulseActive = 0;
    ASSERT_NE(dialog(), nullptr) << "the photo handed over never opened";
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(folderContents(p.data()), before);
}

// Photos handed over by other starts while the dialog or a message is in
// the way: each waits its turn, in the order given; none is dropped.
TEST_F(PhotoDrop, PhotosHandedOverWhileSomethingIsInTheWayWaitTheirTurn)
{
    struct Case {
        const char* what;
        std::function<void()> block;   // what stands in the way
        std::vector<const char*> handed;
        std::vector<const char*> titles;   // the dialogs that follow, in turn
    };
    const std::vector<Case> cases = {
        {"the photo dialog of an earlier start",
         [&] { window->handOver({photo("Il mio gatto.png")}); },
         {"altra.jpg", "Il mio gatto.png"},
         {"Il mio gatto", "altra", "Il mio gatto"}},
        {"a message", [&] { drop({photo("note.txt")}); }, {"altra.jpg"}, {"altra"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.block();
        ASSERT_TRUE(pumpUntil([&] { return window->photoDialog() || !messages().empty(); }, 5000));
        for (const char* name : c.handed)
            window->handOver({photo(name)});
        pumpFor(300);
        if (!messages().empty()) {
            EXPECT_EQ(window->photoDialog(), nullptr) << "a dialog over the message";
            for (QMessageBox* box : window->findChildren<QMessageBox*>())
                box->close();
        }
        for (const char* title : c.titles) {
            PhotoDialog* d = dialog();
            ASSERT_NE(d, nullptr) << "no dialog for " << title;
            EXPECT_EQ(d->titleEdit()->text().toStdString(), title);
            // Gone or replaced: the next dialog may be made where this one
            // lay, so the pointer alone does not tell.
            const QPointer<PhotoDialog> was(d);
            d->reject();
            ASSERT_TRUE(pumpUntil([&] { return !was || window->photoDialog() != d; }, 2000));
        }
        pumpFor(300);
        EXPECT_EQ(window->photoDialog(), nullptr) << "one dialog too many";
        EXPECT_TRUE(messages().empty());
    }
    EXPECT_EQ(folderContents(p.data()), before);
}

TEST_F(PhotoDrop, ATitleTheFilesCannotHoldIsRefusedInWords)
{
    drop({photo("Il mio gatto.png")});
    PhotoDialog* d = dialog();
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->titleProblemLabel()->isVisible());

    d->titleEdit()->setText(QString::fromUtf8("Gatto \u2603 a T\u014dky\u014d"));
    EXPECT_TRUE(d->titleProblemLabel()->isVisible());
    const std::string said = d->titleProblemLabel()->text().toStdString();
    EXPECT_NE(said.find("\u2603"), std::string::npos) << said;
    EXPECT_NE(said.find("\u014d"), std::string::npos) << said;
    EXPECT_FALSE(d->createButton()->isEnabled());
    key(d->titleEdit(), Qt::Key_Return);
    pumpFor(200);
    EXPECT_TRUE(d->isVisible()) << "Return took a title the files cannot hold";
    EXPECT_EQ(folderContents(p.data()), before);

    // Euro sign and accents are in the files' code page.
    d->titleEdit()->setText(QString::fromUtf8("Gatto da 5 \u20ac, città"));
    EXPECT_FALSE(d->titleProblemLabel()->isVisible());
    EXPECT_TRUE(d->createButton()->isEnabled());
    key(d->titleEdit(), Qt::Key_Return);
    EXPECT_TRUE(pumpUntil([&] { return window->windowTitle() == QString::fromUtf8("Puzzle: Gatto da 5 \u20ac, città"); },
                          10000))
        << window->windowTitle().toStdString();
}

TEST(PhotoTitle, TheFilesCodePageAndNoControlCharacters)
{
    struct Case {
        const char* title;
        const char* says;   // "" for a title the files can hold
    };
    const std::vector<Case> cases = {
        {"Il mio gatto", ""},
        {"  Spazi intorno  ", ""},
        {"Caffè, crème brûlée e 5 €", ""},
        {"", "vuoto"},
        {"   ", "vuoto"},
        {"Tab\tdentro", "controllo"},
        {"Neve \u2603 e \u2603", ": \u2603."},   // each character named once
        {"\u6771\u4eac", ": \u6771 \u4eac."},
        {"Citta\u0300", ""},   // decomposed, as other systems write it: "Città"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const std::string problem = photomaker::titleProblem(c.title);
        if (*c.says == 0)
            EXPECT_EQ(problem, "");
        else
            EXPECT_NE(problem.find(c.says), std::string::npos) << problem;
        // The dialog refuses exactly what the maker refuses.
        const MakeRequest request{patternPhoto(160, 120), nullptr, 12, 1, trimBlanks(c.title)};
        EXPECT_EQ(problem.empty(), problemWith(request).empty()) << problemWith(request);
    }
}

// The title a file name suggests keeps what the files can hold: Return takes
// it at once.
TEST(PhotoTitle, AFileNameSuggestsATitleTheFilesHold)
{
    struct Case {
        const char* file;
        const char* title;
    };
    const std::vector<Case> cases = {
        {"/foto/Il mio gatto.jpg", "Il mio gatto"},
        {"/foto/citt\xe0.jpg", "città"},                              // Latin-1 bytes
        {"/foto/Citta\xcc\x80.jpeg", "Città"},                         // decomposed
        {"/foto/T\xc5\x8dky\xc5\x8d di notte.png", "Tokyo di notte"},  // ō is no letter of the files
        {"/foto/Gatto \xf0\x9f\x90\xb1 nero.png", "Gatto nero"},       // an emoji
        {"/foto/riga\none\ttab.png", "riga one tab"},                  // control characters
        {"/foto/\xf0\x9f\x90\xb1\xf0\x9f\x8c\xb8.png", "La mia foto"},   // nothing left
        {"/foto/vacanze.2024.jpg", "vacanze.2024"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const std::string title = titleFromFileName(c.file);
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(photomaker::titleProblem(title), "");
    }
}

// `puzzle FOTO`: every name passes through as the bytes it was given in.
TEST(PhotoArguments, NamesInAnyEncodingPassAsBytes)
{
    const std::string here = fs::current_path().string();
    const char* argv[] = {"puzzle", "citt\xe0.jpg", "/tmp/x/../foto.png", "file:///tmp/citt%E0.jpg",
                          "file:///tmp/citt%C3%A0%20b.jpg", "http://example.org/a.jpg"};
    EXPECT_EQ(photoArguments(6, argv), (std::vector<std::string>{here + "/citt\xe0.jpg", "/tmp/foto.png",
                                                                 "/tmp/citt\xe0.jpg", "/tmp/citt\xc3\xa0 b.jpg", ""}));
}

// The preview shows the very cut that is made, also when the maker draws a
// cut again because a piece would hang by a thread.
TEST(PhotoPreview, IsTheCutThatIsMadeAlsoWhenDrawnAgain)
{
    const QImage photo = patternPhoto(800, 1280);
    for (const char* key : {"irregolare", "esagoni"}) {
        SCOPED_TRACE(key);
        const CutStyle& style = *findCutStyle(key);
        const int pieces = photomaker::pieceCounts(photo.size(), key).back();
        const Layout layout = style.plan(photo.size(), pieces);
        // Seeds whose first draw leaves a piece hanging by a thread, and one whose does not.
        std::vector<uint64_t> redrawn, kept;
        for (uint64_t seed = 1; seed < 400 && (redrawn.size() < 2 || kept.empty()); ++seed) {
            Random random(seed);
            const Cut first = rasterise(layout, style.cut(layout, random));
            bool holds = true;
            for (int i = 0; i < first.layout.count && holds; ++i)
                holds = pieceHolds(first, i);
            (holds ? kept : redrawn).push_back(seed);
        }
        ASSERT_FALSE(redrawn.empty()) << "no first draw with a weak piece in 400 seeds";
        for (const uint64_t seed : {redrawn.front(), redrawn.back(), kept.front()}) {
            SCOPED_TRACE(seed);
            const photomaker::Plan shown = photomaker::plan(photo.size(), key, pieces, seed);
            const Puzzle made = buildPuzzle({photo, &style, pieces, seed, "Prova"});
            EXPECT_EQ(shown.picture, made.layout.picture);
            EXPECT_TRUE(shown.outlines == made.outlines()) << "the preview is not the cut made";
        }
    }
}

TEST_F(PhotoDrop, APhotoThatCannotBeReadIsToldAndTheGameGoesOn)
{
    // A PNG's signature and nothing readable after it; a JPEG cut in half.
    QByteArray png, jpeg;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        patternPhoto(40, 30).save(&buffer, "PNG");
    }
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        patternPhoto(400, 300).save(&buffer, "JPEG");
    }
    writeBytes(photos / "rotta.png", std::string(png.constData(), 16) + std::string(400, '\x5a'));
    writeBytes(photos / "tagliata.jpg", std::string(jpeg.constData(), size_t(jpeg.size() / 2)));
    for (const char* name : {"rotta.png", "tagliata.jpg"}) {
        SCOPED_TRACE(name);
        drop({photo(name)});
        ASSERT_TRUE(pumpUntil([&] { return !messages().empty(); }, 5000));
        EXPECT_EQ(messages().front(), "Non riesco a leggere la foto \"" + std::string(name) + "\": il file è danneggiato.");
        EXPECT_TRUE(pumpUntil([&] { return window->photoDialog() == nullptr; }));
        for (QMessageBox* box : window->findChildren<QMessageBox*>())
            box->close();
        pumpFor(20);
    }
    EXPECT_EQ(folderContents(p.data()), before);
    EXPECT_TRUE(exits.empty());
}

// Names as old cameras, zip files and phones write them: the photo opens,
// and the title the dialog suggests is one Return takes at once.
TEST_F(PhotoDrop, APhotoOfAnyNameOpensWithATitleReturnTakes)
{
    struct Case {
        const char* file;
        const char* title;
    };
    const std::vector<Case> cases = {
        {"citt\xe0 vecchia.png", "città vecchia"},                      // Latin-1, not UTF-8
        {"Gatto \xf0\x9f\x90\xb1\nnero.png", "Gatto nero"},             // an emoji and a line break
        {"Citta\xcc\x80 nuova.png", "Città nuova"},                      // decomposed
    };
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        QByteArray bytes;
        {
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            patternPhoto(320, 240).save(&buffer, "PNG");
        }
        writeBytes(photos / c.file, bytes.toStdString());
        drop({photo(c.file)});
        PhotoDialog* d = dialog();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->titleEdit()->text().toStdString(), c.title);
        EXPECT_TRUE(d->createButton()->isEnabled());
        key(d->titleEdit(), Qt::Key_Return);
        ASSERT_TRUE(pumpUntil([&] { return window->windowTitle().toStdString() == std::string("Puzzle: ") + c.title; },
                              10000))
            << window->windowTitle().toStdString();
        EXPECT_EQ(g.state.currentPuzzle, "PICTURE_" + std::to_string(1000 + made++) + ".txt");
    }
    EXPECT_TRUE(messages().empty());
}

// A photo too narrow for a cut style is offered the others, and told why; a
// photo too narrow for every style makes no puzzle, and the player is told.
TEST_F(PhotoDrop, ANarrowPhotoOffersOnlyTheCutsItAllows)
{
    patternPhoto(60, 700).save(QString::fromStdString(photo("colonna.png")), "PNG");
    drop({photo("colonna.png")});
    PhotoDialog* d = dialog();
    ASSERT_NE(d, nullptr);
    std::vector<std::string> offered;
    for (int k = 0; k < d->styleBox()->count(); ++k)
        offered.push_back(d->styleBox()->itemData(k).toString().toStdString());
    EXPECT_EQ(offered, (std::vector<std::string>{"classico", "irregolare", "dritto"}));
    EXPECT_TRUE(d->styleNoteLabel()->isVisible());
    EXPECT_EQ(d->styleNoteLabel()->text().toStdString(), "La foto è troppo stretta per il taglio Esagoni.");
    for (int k = 0; k < d->styleBox()->count(); ++k) {
        d->styleBox()->setCurrentIndex(k);
        const std::vector<int> counts = photomaker::pieceCounts(QSize(60, 700), offered[size_t(k)]);
        ASSERT_FALSE(counts.empty());
        ASSERT_EQ(d->piecesBox()->count(), int(counts.size()));
        EXPECT_EQ(d->shownPlan().count(), d->piecesBox()->currentData().toInt());
    }
    d->reject();
    ASSERT_TRUE(pumpUntil([&] { return window->photoDialog() == nullptr; }));

    patternPhoto(40, 4000).save(QString::fromStdString(photo("filo.png")), "PNG");
    drop({photo("filo.png")});
    ASSERT_TRUE(pumpUntil([&] { return !messages().empty(); }, 5000));
    const std::string said = messages().front();
    EXPECT_EQ(said.rfind("Non si può fare un puzzle dalla foto \"filo.png\": la foto è ", 0), 0u) << said;
    EXPECT_NE(said.find("volte più alta che larga, troppo stretta per farne un puzzle"), std::string::npos) << said;
    EXPECT_TRUE(pumpUntil([&] { return window->photoDialog() == nullptr; }));
    EXPECT_EQ(folderContents(p.data()), before);
}

// A photo is never enlarged, so that its pieces stay sharp: a small one is
// offered only the cuts and counts its pixels carry, and the dialog says so;
// one too small for any puzzle makes none, and the player is told why.
TEST_F(PhotoDrop, ASmallPhotoIsOfferedOnlyTheCountsItsPixelsCarryWithAWord)
{
    struct Case {
        QSize size;
        std::vector<std::string> styles;   // the cut styles offered
        const char* styleNote;              // "" when hidden
        int mostClassic;                    // the most pieces of the classic cut
        const char* countNote;              // for the classic cut; "" when hidden
    };
    const std::vector<Case> cases = {
        {{40, 40}, {"classico", "dritto"}, "La foto è troppo piccola per i tagli Irregolare, Esagoni.", 1,
         "La foto ha solo 40 x 40 pixel: perché i pezzi restino nitidi, il puzzle può avere un solo pezzo."},
        {{60, 40}, {"classico", "irregolare", "esagoni", "dritto"}, "", 2,
         "La foto ha solo 60 x 40 pixel: perché i pezzi restino nitidi, il puzzle ne può avere al massimo 2."},
        {{640, 480}, {"classico", "irregolare", "esagoni", "dritto"}, "", 208, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size.width()) + "x" + std::to_string(c.size.height()));
        const std::string name = "piccola" + std::to_string(c.size.width()) + ".png";
        patternPhoto(c.size.width(), c.size.height()).save(QString::fromStdString(photo(name.c_str())), "PNG");
        drop({photo(name.c_str())});
        PhotoDialog* d = dialog();
        ASSERT_NE(d, nullptr);
        std::vector<std::string> offered;
        for (int k = 0; k < d->styleBox()->count(); ++k)
            offered.push_back(d->styleBox()->itemData(k).toString().toStdString());
        EXPECT_EQ(offered, c.styles);
        EXPECT_EQ(d->styleNoteLabel()->isVisible(), *c.styleNote != 0);
        if (*c.styleNote) {
            EXPECT_EQ(d->styleNoteLabel()->text().toStdString(), c.styleNote);
        }
        ASSERT_EQ(d->styleBox()->currentData().toString().toStdString(), "classico");
        EXPECT_EQ(d->piecesBox()->itemData(d->piecesBox()->count() - 1).toInt(), c.mostClassic);
        EXPECT_EQ(d->countNoteLabel()->isVisible(), *c.countNote != 0);
        EXPECT_EQ(d->countNoteLabel()->text().toStdString(), c.countNote);
        // The cut shown keeps the photo's pixels: its picture is no larger than the photo.
        EXPECT_LE(d->shownPlan().picture.width(), c.size.width());
        EXPECT_LE(d->shownPlan().picture.height(), c.size.height());
        d->reject();
        ASSERT_TRUE(pumpUntil([&] { return window->photoDialog() == nullptr; }));
    }

    patternPhoto(1, 1).save(QString::fromStdString(photo("punto.png")), "PNG");
    drop({photo("punto.png")});
    ASSERT_TRUE(pumpUntil([&] { return !messages().empty(); }, 5000));
    EXPECT_EQ(messages().front(), "Non si può fare un puzzle dalla foto \"punto.png\": la foto di 1 x 1 pixel è troppo "
                                  "piccola per farne un puzzle: ogni pezzo mostra i pixel della foto, senza "
                                  "ingrandirla, e ne servono almeno 40 sul lato più corto.");
    EXPECT_TRUE(pumpUntil([&] { return window->photoDialog() == nullptr; }));
    EXPECT_EQ(folderContents(p.data()), before);
}

// The dialog shows the photo as the puzzle will: its see-through parts on
// white, as the pieces have them, not black.
TEST_F(PhotoDrop, ThePreviewShowsSeeThroughPartsOnWhiteAsThePuzzleDoes)
{
    QImage cutOut(400, 300, QImage::Format_ARGB32);
    cutOut.fill(Qt::transparent);
    QPainter(&cutOut).fillRect(0, 0, 200, 300, QColor(200, 30, 30));   // the left half opaque red
    cutOut.save(QString::fromStdString(photo("ritaglio.png")), "PNG");
    drop({photo("ritaglio.png")});
    PhotoDialog* d = dialog();
    ASSERT_NE(d, nullptr);
    const QImage shown = d->previewLabel()->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
    // Counted over each half, away from the edge between them: the cut's
    // lines cross both.
    auto share = [&](int fromX, int toX, QColor colour) {
        int near = 0, all = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = fromX; x < toX; ++x, ++all) {
                const QColor c = shown.pixelColor(x, y);
                near += std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                            std::abs(c.blue() - colour.blue()) <= 12;
            }
        return double(near) / all;
    };
    const int w = shown.width();
    EXPECT_GT(share(w * 55 / 100, w, Qt::white), 0.8) << "the see-through half is not white";
    EXPECT_GT(share(0, w * 45 / 100, QColor(200, 30, 30)), 0.8) << "the opaque half is not the photo's red";
    d->reject();
}

TEST_F(PhotoDrop, AFullCatalogueIsToldAndNothingIsWritten)
{
    for (int n = 2; n <= 210; ++n)
        writeBytes(p.data() / ("PICTURE_" + std::to_string(n) + ".txt"), "003 X\r\n");
    before = folderContents(p.data());
    drop({photo("altra.jpg")});
    ASSERT_TRUE(pumpUntil([&] { return !messages().empty(); }, 2000));
    EXPECT_NE(messages().front().find("210"), std::string::npos) << messages().front();
    EXPECT_EQ(window->photoDialog(), nullptr);
    EXPECT_EQ(folderContents(p.data()), before);
    EXPECT_EQ(window->windowTitle(), "Puzzle: Prova");
}

TEST_F(PhotoDrop, AWriteThatFailsHalfwayLeavesNoFileAndTheGameGoesOn)
{
    // The outline, the bundle and the solution are written first; the place
    // of the sharp picture is taken by a folder, so its write fails after
    // theirs.
    fs::create_directories(p.data() / "PICTURE_1000.hd.jpg");
    before = folderContents(p.data());
    drop({photo("altra.jpg")});
    PhotoDialog* d = dialog();
    ASSERT_NE(d, nullptr);
    key(d->titleEdit(), Qt::Key_Return);
    ASSERT_TRUE(pumpUntil([&] { return !messages().empty(); }, 10000));
    EXPECT_NE(messages().front().find("Il puzzle non è stato creato"), std::string::npos) << messages().front();
    EXPECT_TRUE(pumpUntil([&] { return window->photoDialog() == nullptr; }));
    EXPECT_EQ(folderContents(p.data()), before);
    EXPECT_EQ(window->windowTitle(), "Puzzle: Prova");
    EXPECT_EQ(g.state.currentPuzzle, "PICTURE_1.txt");
    EXPECT_TRUE(exits.empty());
    EXPECT_TRUE(p.fatalMessages.empty());
}

TEST_F(PhotoDrop, ThePreviewFollowsTheChosenCount)
{
    drop({photo("Il mio gatto.png")});
    PhotoDialog* d = dialog();
    ASSERT_NE(d, nullptr);
    const QImage first = d->previewLabel()->pixmap().toImage();
    const QImage plain = patternPhoto(640, 480)
                             .scaled(first.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(first.format());
    EXPECT_NE(first, plain) << "no cut drawn over the photo";

    d->piecesBox()->setCurrentIndex(0);
    const int fewest = d->piecesBox()->currentData().toInt();
    EXPECT_EQ(d->shownPlan().count(), fewest);
    EXPECT_NE(d->previewLabel()->pixmap().toImage(), first);
    d->piecesBox()->setCurrentIndex(d->piecesBox()->count() - 1);
    EXPECT_EQ(d->shownPlan().count(), d->piecesBox()->currentData().toInt());
    EXPECT_LE(d->shownPlan().count(), 208);
    d->reject();
}

TEST_F(PhotoDrop, EveryCutStyleOffersTheCountsItAllowsAndCutsThePreview)
{
    drop({photo("Il mio gatto.png")});
    PhotoDialog* d = dialog();
    ASSERT_NE(d, nullptr);
    const auto styles = photomaker::styles();
    ASSERT_EQ(d->styleBox()->count(), int(styles.size()));
    // One style is no choice: the box shows only when the maker offers several.
    EXPECT_EQ(d->styleBox()->isVisible(), styles.size() > 1);
    // The keyboard goes the way the eye does: title, style, count, "Crea e gioca".
    auto nextTabStop = [](QWidget* w) {
        do
            w = w->nextInFocusChain();
        while (!((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled()));
        return w;
    };
    if (styles.size() > 1) {
        EXPECT_EQ(nextTabStop(d->titleEdit()), d->styleBox());
        EXPECT_EQ(nextTabStop(d->styleBox()), d->piecesBox());
        EXPECT_EQ(nextTabStop(d->piecesBox()), d->createButton());
    }
    for (size_t k = 0; k < styles.size(); ++k)
        EXPECT_EQ(d->styleBox()->itemData(int(k), Qt::ToolTipRole).toString().toStdString(), styles[k].about);
    for (size_t k = 0; k < styles.size(); ++k) {
        SCOPED_TRACE(styles[k].key);
        d->styleBox()->setCurrentIndex(int(k));
        const std::vector<int> counts = photomaker::pieceCounts(QSize(640, 480), styles[k].key);
        ASSERT_EQ(d->piecesBox()->count(), int(counts.size()));
        for (int i = 0; i < d->piecesBox()->count(); ++i)
            EXPECT_EQ(d->piecesBox()->itemData(i).toInt(), counts[size_t(i)]);
        EXPECT_EQ(d->shownPlan().count(), d->piecesBox()->currentData().toInt());
        EXPECT_LE(d->shownPlan().picture.width(), 672);
        EXPECT_LE(d->shownPlan().picture.height(), 506);
    }
    d->reject();
}

TEST_F(PhotoDrop, CancelWhileThePhotoIsReadChangesNothing)
{
    // Cancelling at once: the reading may still run, the dialog goes.
    drop({photo("Il mio gatto.png")});
    ASSERT_TRUE(pumpUntil([&] { return window->photoDialog() && window->photoDialog()->isVisible(); }));
    window->photoDialog()->reject();
    ASSERT_TRUE(pumpUntil([&] { return window->photoDialog() == nullptr; }));
    pumpFor(200);
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(folderContents(p.data()), before);
    EXPECT_EQ(window->windowTitle(), "Puzzle: Prova");
}

// The dialog alone, with a reader and a maker of a chosen speed.
class PhotoDialogMaking : public ::testing::Test {
protected:
    void SetUp() override
    {
        testApp();
        photo = patternPhoto(320, 240);
    }
    QImage photo;
};

TEST_F(PhotoDialogMaking, ASlowMakingShowsItWorksAndTheWindowStaysResponsive)
{
    PhotoDialog d(
        nullptr, "/tmp/lenta.jpg", "/tmp", 7,
        [](const fs::path&, const photomaker::Request& r) {
            std::this_thread::sleep_for(std::chrono::milliseconds(900));
            return "PICTURE_" + std::to_string(r.pieces) + ".txt";
        },
        [this](const fs::path&, const std::atomic<bool>*) {
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            return photo;
        });
    d.show();
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);

    // A slow photo: the dialog says it reads it. Return meanwhile is kept
    // until the photo is read, and nothing is made from no photo.
    EXPECT_FALSE(d.ready());
    ASSERT_TRUE(pumpUntil([&] { return d.showsWorking(); }, 500));
    key(d.titleEdit(), Qt::Key_Return);
    EXPECT_FALSE(d.working()) << "a puzzle made before its photo was read";
    ASSERT_TRUE(pumpUntil([&] { return d.ready(); }, 5000));
    EXPECT_GE(ticks, 12) << "the event loop stood still while the photo was read";

    // The making begins with the photo read.
    ticks = 0;
    EXPECT_TRUE(d.working());
    EXPECT_FALSE(d.showsWorking()) << "said at once, before a quarter of a second";
    EXPECT_FALSE(d.createButton()->isEnabled());
    EXPECT_FALSE(d.titleEdit()->isEnabled());
    ASSERT_TRUE(pumpUntil([&] { return d.showsWorking(); }, 800));
    d.reject();   // once begun, the making runs to its end
    EXPECT_TRUE(d.isVisible());
    ASSERT_TRUE(pumpUntil([&] { return !d.working(); }, 5000));
    EXPECT_GE(ticks, 20) << "the event loop stood still while the puzzle was made";
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.madeKey(), "PICTURE_" + std::to_string(d.piecesBox()->currentData().toInt()) + ".txt");
    EXPECT_EQ(d.failure(), "");
}

// Escape while a very slow read runs: the dialog goes at once and the window
// answers, the read told to stop and left to end on its own, even a read
// that takes no notice.
TEST_F(PhotoDialogMaking, CancellingASlowReadLeavesAtOnceAndTheWindowAnswers)
{
    std::atomic<bool> reading = false, toldToStop = false, release = false;
    auto* d = new PhotoDialog(
        nullptr, "/tmp/enorme.png", "/tmp", 7,
        [](const fs::path&, const photomaker::Request&) -> std::string { throw std::runtime_error("never made"); },
        [&](const fs::path&, const std::atomic<bool>* stop) {
            reading = true;
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!release && std::chrono::steady_clock::now() < end) {
                toldToStop = toldToStop || (stop && stop->load());
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            reading = false;
            return QImage();
        });
    d->show();
    ASSERT_TRUE(pumpUntil([&] { return reading.load(); }));
    key(d->titleEdit(), Qt::Key_Escape);
    EXPECT_FALSE(d->isVisible());
    delete d;
    // The event loop runs while the abandoned read still does.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);
    EXPECT_TRUE(pumpUntil([&] { return ticks >= 10 && toldToStop; }, 10000));
    EXPECT_TRUE(reading) << "the dialog waited for the read to end";
    release = true;
    ASSERT_TRUE(pumpUntil([&] { return !reading.load(); }, 10000));
}

TEST_F(PhotoDialogMaking, AQuickMakingNeverSaysItWorksAndAFailureIsKept)
{
    PhotoDialog d(
        nullptr, "/tmp/rapida.jpg", "/tmp", 7,
        [](const fs::path&, const photomaker::Request&) -> std::string {
            throw std::runtime_error("Il puzzle non è stato creato: disco pieno.");
        },
        [this](const fs::path&, const std::atomic<bool>*) { return photo; });
    d.show();
    ASSERT_TRUE(pumpUntil([&] { return d.ready(); }, 5000));
    bool saidWorking = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] { saidWorking = saidWorking || d.showsWorking(); });
    watch.start(5);
    d.accept();
    ASSERT_TRUE(pumpUntil([&] { return !d.working(); }, 5000));
    pumpFor(300);
    EXPECT_FALSE(saidWorking);
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_EQ(d.madeKey(), "");
    EXPECT_EQ(d.failure(), "Il puzzle non è stato creato: disco pieno.");
}

} // namespace
