// The window on the screen it opens on: the first one at the design size
// where the desktop's work area holds it with room for a frame, else the
// largest of the design's proportions that fits; a remembered one clamped to
// the work area; and placed inside it.
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <cmath>
#include <filesystem>

#include "window_fixture.h"

namespace fs = std::filesystem;

namespace {

const QSize kClient(1194, 637);
constexpr int kBar = 23;   // a menu bar, which keeps its height at any size

std::string text(QSize s) { return std::to_string(s.width()) + " x " + std::to_string(s.height()); }

// Whether a window of `size`, with a frame of kRoomForFrame, fits the work area.
bool fitsWithItsFrame(QSize size, const QRect& workArea)
{
    return size.width() + kRoomForFrame.left() + kRoomForFrame.right() <= workArea.width() &&
           size.height() + kRoomForFrame.top() + kRoomForFrame.bottom() <= workArea.height();
}

TEST(FirstWindow, TheDesignSizeWhereItFitsElseTheLargestOfItsProportions)
{
    struct Case {
        const char* screen;
        QRect workArea;   // logical pixels
        bool design;      // the design size fits
    };
    const Case cases[] = {
        {"1920 x 1080 at 1, a panel of 32", {0, 0, 1920, 1048}, true},
        {"1366 x 768 at 1, a panel of 32", {0, 32, 1366, 736}, true},
        {"1920 x 1080 at 1.25 (1536 x 864)", {0, 0, 1536, 864}, true},
        {"1366 x 768 at 1.25 (1093 x 614), a panel of 26", {0, 0, 1093, 588}, false},
        {"1920 x 1080 at 2 (960 x 540)", {0, 0, 960, 540}, false},
        {"3840 x 2160 at 3 (1280 x 720), a panel on the left", {48, 0, 1232, 720}, true},
        {"3840 x 2160 at 3 (1280 x 720), a panel of 48 on top", {0, 16, 1280, 704}, false},
        {"a tall screen turned (768 x 1366)", {0, 0, 768, 1366}, false},
        {"a work area as large as the design and its frame", {0, 0, 1214, 710}, true},
        {"one pixel less", {0, 0, 1214, 709}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        const QSize w = fittedWindowSize(kClient, kBar, c.workArea);
        EXPECT_TRUE(fitsWithItsFrame(w, c.workArea)) << text(w);
        const QSize client(w.width(), w.height() - kBar);
        if (c.design) {
            EXPECT_EQ(client, kClient);
            continue;
        }
        // The design's proportions, to the pixel.
        EXPECT_NEAR(client.height(), client.width() * 637.0 / 1194.0, 1.0) << text(client);
        // The largest: one more pixel of scale would not fit.
        const double k = std::min(client.width() + 1.0, 1194.0) / 1194.0;
        const QSize larger(int(std::ceil(1194 * k)), int(std::ceil(637 * k)) + kBar);
        EXPECT_TRUE(client.width() < 1194 && !fitsWithItsFrame(larger, c.workArea))
            << text(client) << " could be " << text(larger);
    }
}

TEST(RememberedWindow, ClampedSideBySideToTheWorkArea)
{
    const QRect workArea(0, 30, 1366, 708);
    EXPECT_EQ(clampedToWorkArea(QSize(800, 500), workArea), QSize(800, 500));
    EXPECT_EQ(clampedToWorkArea(QSize(2400, 500), workArea), QSize(1346, 500));
    EXPECT_EQ(clampedToWorkArea(QSize(900, 1300), workArea), QSize(900, 658));
    EXPECT_EQ(clampedToWorkArea(QSize(3000, 2000), workArea), QSize(1346, 658));
}

TEST(WindowPlace, InsideTheWorkAreaWithItsFrame)
{
    const QRect workArea(40, 30, 1326, 708);   // panels on the left and on top
    const QSize size(1000, 560);
    struct Case {
        QPoint wanted, placed;
    };
    const Case cases[] = {
        {{100, 80}, {100, 80}},     // inside already
        {{-60, -37}, {40, 30}},     // before the panels
        {{500, 300}, {346, 128}},   // past the right and the bottom: 1366 - 20 - 1000, 738 - 50 - 560
    };
    for (const Case& c : cases)
        EXPECT_EQ(placedInWorkArea(c.wanted, size, workArea), c.placed) << c.wanted.x() << ", " << c.wanted.y();
    // A work area too small: its top-left corner.
    EXPECT_EQ(placedInWorkArea(QPoint(100, 100), QSize(2000, 1000), workArea), QPoint(40, 30));
}

class WindowOnTheScreen : public WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        p.windowState = (p.folder() / "finestra.ini").string();
    }
    QRect workArea() const { return QGuiApplication::primaryScreen()->availableGeometry(); }
    MainWindow& openQuietly() { return open(recordingHandlers(calls)); }

    std::vector<Call> calls;
};

TEST_F(WindowOnTheScreen, TheFirstWindowHasTheDesignSizeWhereTheScreenHoldsIt)
{
    ASSERT_TRUE(fitsWithItsFrame(QSize(1194, 700), workArea())) << "the tests' screen is too small";
    MainWindow& w = openQuietly();
    EXPECT_EQ(w.canvas()->size(), kClient);
    EXPECT_FALSE(w.isMaximized());
    pumpFor(700);
    EXPECT_FALSE(fs::exists(p.windowState)) << "nothing to remember";
}

TEST_F(WindowOnTheScreen, ARememberedSizeLargerThanTheWorkAreaComesBackClamped)
{
    {
        QSettings memory(QString::fromStdString(p.windowState), QSettings::IniFormat);
        memory.setValue("finestra/larghezza", workArea().width() + 500);
        memory.setValue("finestra/altezza", workArea().height() + 20);
        memory.setValue("finestra/massimizzata", false);
    }
    MainWindow& w = openQuietly();
    const QRect area = workArea();
    EXPECT_EQ(w.size(), QSize(area.width() - 20, area.height() - 50));
    EXPECT_TRUE(area.contains(w.frameGeometry())) << "frame at " << w.frameGeometry().x() << ", "
                                                   << w.frameGeometry().y();
}

} // namespace
