// A photo of the player's own from the game itself: Ctrl+O and the list's
// last entry, "Una tua foto…", open a file chooser on the player's pictures
// folder, filtered to the photo types the game opens, and the photo chosen
// there reaches the photo dialog as a dropped one does. Here without a
// desktop portal: Qt's file dialog is the chooser.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QWindow>
#include <cstdlib>
#include <optional>

#include "common/textfile.h"
#include "fixtures.h"
#include "handlers.h"
#include "maker/photo_types.h"
#include "qt_helpers.h"
#include "scripted_platform.h"
#include "ui/qt/app_exit.h"
#include "ui/qt/main_window.h"
#include "ui/qt/photo_chooser.h"
#include "ui/qt/photo_dialog.h"

Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k, Qt::KeyboardModifiers mods,
                                               const QString& text = QString(), bool autorep = false,
                                               ushort count = 1);

namespace fs = std::filesystem;

namespace {

// An environment variable set for one test and put back after it.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name)
    {
        if (const char* was = std::getenv(name))
            was_ = was;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable()
    {
        if (was_)
            setenv(name_, was_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> was_;
};

// The desktop's folders of a player whose pictures live in "Immagini".
class PlayersFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        testApp();
        pictures = p.folder() / "casa" / "Immagini";
        fs::create_directories(pictures);
        writeBytes(p.folder() / "config" / "user-dirs.dirs",
                   "# written by xdg-user-dirs-update\nXDG_PICTURES_DIR=\"" + pictures.string() + "\"\n");
    }

    ScriptedPlatform p;
    fs::path pictures;
    ScopedVariable config{"XDG_CONFIG_HOME", (p.folder() / "config").string()};
};

TEST_F(PlayersFolders, ThePicturesFolderIsTheDesktopsOrElseHome)
{
    EXPECT_EQ(picturesFolder().toStdString(), pictures.string());
    // Named but never made: the chooser opens at home.
    writeBytes(p.folder() / "config" / "user-dirs.dirs", "XDG_PICTURES_DIR=\"" + (pictures / "mai").string() + "\"\n");
    EXPECT_EQ(picturesFolder(), QDir::homePath());
}

TEST(PhotoFilters, EveryTypeTheGameOpensIsOfferedByItsSuffixesInEitherCase)
{
    const QStringList filters = photoNameFilters();
    ASSERT_EQ(filters.size(), 2);
    EXPECT_EQ(filters[1], "Tutti i file (*)");
    const QString photos = filters[0];
    ASSERT_TRUE(photos.startsWith("Foto (") && photos.endsWith(")")) << photos.toStdString();
    const QStringList globs = photos.mid(6, photos.size() - 7).split(' ');
    const QMimeDatabase mime;
    for (const PhotoType& type : photoTypes()) {
        const QStringList suffixes = mime.mimeTypeForName(type.mimeType).suffixes();
        EXPECT_FALSE(suffixes.isEmpty()) << type.name << ": no suffix known for " << type.mimeType;
        for (const QString& suffix : suffixes) {
            EXPECT_TRUE(globs.contains("*." + suffix.toLower())) << type.name << " " << suffix.toStdString();
            EXPECT_TRUE(globs.contains("*." + suffix.toUpper())) << type.name << " " << suffix.toStdString();
        }
    }
    for (const char* usual : {"*.jpg", "*.JPG", "*.jpeg", "*.png", "*.PNG", "*.webp", "*.tif", "*.tiff", "*.gif",
                              "*.bmp", "*.ppm", "*.pgm", "*.pbm"})
        EXPECT_TRUE(globs.contains(usual)) << usual;
    EXPECT_FALSE(globs.contains("*.txt"));
}

// The real game over a small data folder, one puzzle loaded, a player's
// photo in the pictures folder, and no session bus, so no desktop portal.
class OwnPhoto : public PlayersFolders {
protected:
    enum class Way { CtrlO, LastEntry };

    void SetUp() override
    {
        PlayersFolders::SetUp();
        appexit::reset();
        writePuzzle(p.data(), FixturePuzzle{});
        writeSavedLayoutFile(p.data(), "PICTURE_1.txt", 3, "SI", {{20, 30}, {40, 50}, {60, 70}});
        QImage photo(640, 480, QImage::Format_RGB32);
        photo.fill(QColor(200, 40, 30));
        ASSERT_TRUE(photo.save(QString::fromStdString((pictures / "mela.png").string()), "PNG"));
        window = std::make_unique<MainWindow>(g, GameHandlers::real(), [this](int s) { exits.push_back(s); });
        window->show();
        ASSERT_TRUE(pumpUntil([&] { return g.state.firstActivationDone == 1 && g.state.busy == 0; }));
        ASSERT_TRUE(p.fatalMessages.empty()) << p.fatalMessages.front();
        layout = readBytes(p.data() / "num_schema.txt");
    }
    void TearDown() override
    {
        for (QMessageBox* box : window->findChildren<QMessageBox*>())
            box->close();
        window.reset();
        appexit::reset();
    }

    void ask(Way way)
    {
        if (way == Way::CtrlO) {
            // As the keyboard gives it to the window: through its shortcuts.
            window->activateWindow();
            pumpUntil([&] { return QGuiApplication::focusWindow() == window->windowHandle(); }, 1000);
            EXPECT_TRUE(qt_sendShortcutOverrideEvent(window->windowHandle(), 0, Qt::Key_O, Qt::ControlModifier, "o"))
                << "Ctrl+O is no shortcut of the window";
            return;
        }
        // "Nuovo schema", then a click on the list's last entry.
        window->menuAction(1)->trigger();
        pumpFor(20);
        QListWidget* list = window->list();
        ASSERT_TRUE(list->isVisible());
        ASSERT_EQ(list->count(), 3);   // the empty entry, the puzzle, the photo
        QListWidgetItem* last = list->item(list->count() - 1);
        EXPECT_EQ(last->text(), "Una tua foto…");
        const QPoint at = list->visualItemRect(last).center();
        press(list->viewport(), at);
        release(list->viewport(), at);
    }

    // The player writes a name in the dialog's name field and presses Return.
    static void typeAndOpen(QFileDialog* d, const QString& name)
    {
        auto* field = d->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(field, nullptr);
        field->setFocus();
        field->setText(name);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(field, &enter);
        QKeyEvent up(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(field, &up);
    }

    // Qt's file dialog once the chooser is open (null when none opens).
    QFileDialog* chooser(int ms = 3000)
    {
        pumpUntil([&] { return window->photoChooser() && window->photoChooser()->dialog(); }, ms);
        return window->photoChooser() ? window->photoChooser()->dialog() : nullptr;
    }

    PhotoDialog* photoDialog()
    {
        pumpUntil([&] { return window->photoDialog() && window->photoDialog()->ready(); }, 5000);
        return window->photoDialog();
    }

    void expectTheBoardAsItWas()
    {
        EXPECT_EQ(g.state.currentPuzzle, "PICTURE_1.txt");
        EXPECT_EQ(window->windowTitle(), "Puzzle: Prova");
        EXPECT_EQ(readBytes(p.data() / "num_schema.txt"), layout);
        EXPECT_EQ(p.waitingProgramStarts.size(), 1u) << "a load ran";
        EXPECT_TRUE(p.fatalMessages.empty());
    }

    ScopedVariable noBus{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"};
    Game g{p};
    std::unique_ptr<MainWindow> window;
    std::vector<int> exits;
    std::string layout;
};

TEST_F(OwnPhoto, CtrlOAndTheLastEntryOpenTheChooserAndItsPhotoReachesTheDialog)
{
    for (const Way way : {Way::CtrlO, Way::LastEntry}) {
        SCOPED_TRACE(way == Way::CtrlO ? "Ctrl+O" : "Una tua foto…");
        ask(way);
        QFileDialog* d = chooser();
        ASSERT_NE(d, nullptr) << "no chooser opened";
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(d->windowModality(), Qt::WindowModal);
        EXPECT_EQ(d->parentWidget(), window.get());
        EXPECT_EQ(d->fileMode(), QFileDialog::ExistingFile);
        EXPECT_EQ(d->directory().absolutePath().toStdString(), pictures.string()) << "not on the pictures folder";
        EXPECT_EQ(d->nameFilters(), photoNameFilters());
        EXPECT_EQ(d->selectedNameFilter().toStdString(), "Foto") << "the photos are not the first filter";
        EXPECT_FALSE(window->list()->isVisible()) << "the list stays open under the chooser";
        expectTheBoardAsItWas();

        // The player types the photo's name, in the pictures folder, and opens it.
        typeAndOpen(d, "mela.png");
        PhotoDialog* dialog = photoDialog();
        ASSERT_NE(dialog, nullptr) << "the photo chosen never reached the photo dialog";
        EXPECT_EQ(dialog->windowTitle(), "Gioca con la tua foto");
        EXPECT_FALSE(chooser(0)) << "the chooser stays open";
        dialog->reject();
        ASSERT_TRUE(pumpUntil([&] { return !window->photoDialog(); }));
        expectTheBoardAsItWas();
    }
}

TEST_F(OwnPhoto, AChooserClosedWithoutAPhotoLeavesTheGameAsItWas)
{
    ask(Way::CtrlO);
    QFileDialog* d = chooser();
    ASSERT_NE(d, nullptr);
    d->reject();
    ASSERT_TRUE(pumpUntil([&] { return !chooser(0); }));
    pumpFor(50);
    EXPECT_EQ(window->photoDialog(), nullptr);
    EXPECT_TRUE(window->findChildren<QMessageBox*>().isEmpty()) << "a word to the player about nothing";
    expectTheBoardAsItWas();
    // And it opens again.
    ask(Way::LastEntry);
    EXPECT_NE(chooser(), nullptr);
}

TEST_F(OwnPhoto, ANonPhotoChosenIsRefusedAsADroppedOneIs)
{
    writeBytes(pictures / "note.txt", "non una foto\r\n");
    ask(Way::CtrlO);
    QFileDialog* d = chooser();
    ASSERT_NE(d, nullptr);
    d->selectNameFilter(photoNameFilters().back());
    typeAndOpen(d, "note.txt");
    ASSERT_TRUE(pumpUntil([&] { return !window->findChildren<QMessageBox*>().isEmpty(); }))
        << "nothing told the player";
    const QString told = window->findChildren<QMessageBox*>().front()->text();
    EXPECT_TRUE(told.contains("note.txt")) << told.toStdString();
    EXPECT_EQ(window->photoDialog(), nullptr);
    expectTheBoardAsItWas();
}

TEST_F(OwnPhoto, NoChooserOpensWhileTheGameIsBusy)
{
    window->menuAction(1)->trigger();   // the list open before the replay starts
    pumpFor(20);
    g.state.busy = 1;   // a replay runs
    ask(Way::CtrlO);
    QListWidget* list = window->list();
    const QPoint at = list->visualItemRect(list->item(list->count() - 1)).center();
    press(list->viewport(), at);
    release(list->viewport(), at);
    EXPECT_EQ(chooser(300), nullptr);
    g.state.busy = 0;
}

} // namespace
