#pragma once
// The real game started from a copy of the build in a temporary folder, its
// data files read the way a player's tools would, and the window found on
// the X server.
#include <QImage>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <filesystem>
#include <optional>
#include <sys/types.h>
#include <string>
#include <utility>
#include <vector>

#include "x_session.h"

namespace fs = std::filesystem;

inline constexpr int kCanvasWidth = 1194;
inline constexpr int kCanvasHeight = 637;
inline const QPoint kBoardOrigin(310, 10);     // the outline holder's place on the canvas
inline const QRect kPreviewRect(20, 60, 250, 183);
inline const QRect kListRect(10, 60, 280, 208);

// One saved-layout file: the puzzle, the flag and one Left/Top per piece.
struct SavedLayout {
    std::string puzzle;
    std::string flag;
    std::vector<QPoint> pos;   // x = Left, y = Top

    std::string text() const;   // as the game writes it: CR LF, zero-padded
    static SavedLayout parse(const std::string& text);
};

// A puzzle of the data folder as its files describe it.
struct PuzzleFiles {
    std::string title;
    std::string mask;
    QImage preview;
    std::vector<QImage> pieces;      // ARGB
    std::vector<QPoint> solution;    // canvas pixels (Left, Top)

    static PuzzleFiles read(const fs::path& data, const std::string& key);
};

// The smallest shipped puzzle (PICTURE_1.txt) of the build's data folder.
const PuzzleFiles& smallest();
// Where piece i lies when its top-left corner is at `at`.
QRect pieceRect(const PuzzleFiles& d, int i, QPoint at);
// Square cells as large as the largest piece and a margin, row by row from
// `from` while they end before `limit`, that lie clear of the solved board.
std::vector<QPoint> cellsClearOfBoard(const PuzzleFiles& d, QPoint from, QPoint limit);
// A layout that puts every piece in a cell of its own, clear of the place
// where the finished puzzle lies and of the preview, in index order.
std::vector<QPoint> gridLayout(const PuzzleFiles& d);
// The drawing order of pieces 0 to n - 1 as a load leaves it: by index.
std::vector<int> indexOrder(size_t n);
// A point well inside the opaque body of a piece picture, near its centre.
QPoint grabPoint(const QImage& piece);

std::string readFile(const fs::path& p);
void writeFile(const fs::path& p, const std::string& text);

// Share of a piece's opaque pixels (those also in `mask` when given) that
// the screenshot shows in the piece's own colour at `at`.
struct Match {
    int compared = 0, equal = 0;
    double share() const { return compared ? double(equal) / compared : 0; }
};
Match matchPicture(const QImage& shot, const QImage& picture, QPoint at, const QImage* mask = nullptr);

// How far around a loose piece its edge and shadow may darken what lies
// there, at 1x, in pixels.
inline const QMargins kShadowReach(2, 2, 4, 4);
inline constexpr int kShadowed = -2;
// Which piece draws each canvas pixel when the pieces lie at `pos` and are
// drawn in `order` (bottom first): -1 where none, kShadowed where a loose
// piece's edge or shadow lies over another piece. The game draws its pieces
// at whole pixels, see-through where the picture is transparent; a piece at
// its home (`homes`; none given: no piece is) is drawn without a shadow.
std::vector<int> topmostPieces(const std::vector<QImage>& pieces, const std::vector<QPoint>& pos,
                               const std::vector<int>& order, const std::vector<QPoint>& homes = {});
// Every piece is shown where `pos` puts it, as far as the pieces above (and
// their shadows) leave it uncovered: returns a description of the first
// piece that is not, or "".
std::string checkPiecesShown(const QImage& canvas, const std::vector<QImage>& pieces,
                             const std::vector<QPoint>& pos, const std::vector<int>& order,
                             double minShare = 0.98, const std::vector<QPoint>& homes = {});

// Waits until the upper half of a dialog on the screen shows a picture (most
// of its pixels differ from the dialog's background): the photo dialog has
// read its photo and drawn the preview.
bool waitForPictureShown(XServer& x, const QRect& dialog, std::chrono::milliseconds timeout = 20s);

class GameSession;
// Drags from `from` to `to` (canvas pixels), and again while `place` (the
// canvas pixels where what was dragged lay) still looks as before: a press
// the game does not take (no mouse event is while a snapped piece pulses,
// and on a busy machine the pulse runs late) is repeated, as a player who
// sees the piece stay would. False when it never moved.
bool dragUntilMoved(GameSession& game, QPoint from, QPoint to, const QRect& place, int attempts = 5);

// The puzzles of a data folder in the order the game lists them: by name,
// without regard to case.
std::vector<std::string> catalogue(const fs::path& data);

// Waits for the game's open list to show `count` lines of text under its
// empty first entry; `rows` gets each line's top and bottom inside the list.
bool listShows(GameSession& game, size_t count, std::vector<std::pair<int, int>>& rows);
void clickListRow(GameSession& game, const std::pair<int, int>& row);

// Clusters of a 1-D profile: runs of `true` separated by gaps of `minGap` or more.
std::vector<std::pair<int, int>> clusters(const std::vector<bool>& profile, int minGap);
// Centres of the six menu items in a picture of the menu bar, found by its
// dark text; empty when it does not show six.
std::vector<QPoint> menuItemCentres(const QImage& bar);

// An installed game, run by a given user with a home folder of its own.
struct InstalledRun {
    fs::path program;          // the installed game's executable
    fs::path dataFolder;       // where the game keeps its data for that user
    fs::path home;             // the user's HOME (made by the caller, owned by the user)
    uid_t uid = 0;             // whom the game runs as; 0: as the test
    gid_t gid = 0;
    fs::path runtime;          // the user's XDG_RUNTIME_DIR when several starts share it; "": the session's own
    // Set (or, with an empty value, unset) last: a Wayland session, a session bus.
    std::vector<std::pair<std::string, std::string>> env;
};

class GameSession {
public:
    // Copies build/puzzle and build/picture into a fresh temporary folder.
    GameSession(XServer& x, const std::string& name);
    // Runs an installed game as `run` says: nothing is copied.
    GameSession(XServer& x, const std::string& name, const InstalledRun& run);
    ~GameSession();

    // Set before start(): a variable of the game's environment (for
    // QT_SCALE_FACTOR, say).
    void setEnvironment(const std::string& name, const std::string& value) { environment_.emplace_back(name, value); }
    // The size of the game's client area on the screen, in screen pixels,
    // by which its window is found: the design size unless the window is
    // shown larger.
    void expectClientSize(QSize size) { client_ = size; }
    QSize clientSize() const { return client_; }

    fs::path root() const { return root_; }
    fs::path dataFolder() const { return data_; }
    fs::path layoutFile() const { return dataFolder() / "num_schema.txt"; }

    // Starts the game and waits until its window shows a loaded puzzle with
    // nothing in front of it. Returns false (with `why`) when it does not.
    void start(const std::vector<std::string>& args = {});   // args after the program's name
    bool waitReady(std::string& why, std::chrono::milliseconds timeout = 25s);
    // Waits for the waiting program of a load to come and go.
    void waitForWaitingProgram();
    // How many waiting programs of this session run now (one per load, for a moment).
    int waitingProgramsRunning();
    fs::path waitingProgram() const;
    // The waiting program's window while it is shown over the game's.
    std::optional<XServer::TopWindow> waitingWindow();

    // The game's message box over its window (id 0 when none came).
    XServer::TopWindow waitForMessageBox();
    // A window of the game with this title other than its main window: a
    // question or a message the game goes on after (id 0 when none came).
    XServer::TopWindow waitForDialog(const std::string& title, std::chrono::milliseconds timeout = 20s);
    // The player answers it with a key (Return: its default button); whether
    // it went away.
    bool answer(const XServer::TopWindow& dialog, const char* key = "Return");
    // The player acknowledges the message; the game's exit status.
    std::optional<int> acknowledge(const XServer::TopWindow& box);

    bool running();
    // Waits for the game to end; the exit status, or nothing on a timeout.
    std::optional<int> waitExit(std::chrono::milliseconds timeout = 10s);
    void kill();

    // The game's main window on the server (0 while none).
    XServer::TopWindow mainWindow();
    std::vector<XServer::TopWindow> windowsOfGame();
    QRect canvasRect();        // root coordinates of the client area (1194 x 637 unless told otherwise)
    QRect menuBarRect();
    QImage canvas() { return x_.grab(canvasRect()); }
    QImage settledCanvas();    // two equal screenshots in a row
    QImage windowShot() { return x_.grab(mainWindow().rect); }   // menu bar included
    std::string title() { return mainWindow().name; }

    // Centres of the six menu items, found in a screenshot of the menu bar.
    std::vector<QPoint> menuItems();
    void clickMenu(int item);

    // Pointer actions in canvas coordinates.
    void click(QPoint p, int button = 1);
    void drag(QPoint from, QPoint to, int button = 1, const std::function<void()>& midway = {});
    // When the last drag's button went up (the server had the event).
    Clock::time_point lastRelease() const { return released_; }

    void save(const QImage& image, const std::string& name);
    XServer& x() { return x_; }
    pid_t pid() const { return pid_; }

private:
    XServer& x_;
    std::string name_;
    fs::path root_;
    fs::path data_;
    std::optional<InstalledRun> installed_;
    std::vector<std::pair<std::string, std::string>> environment_;
    QSize client_{kCanvasWidth, kCanvasHeight};
    pid_t pid_ = -1;
    std::optional<int> status_;
    Clock::time_point released_{};
};

fs::path buildFolder();
fs::path artifactFolder();

// Runs a program as `uid` (0: as the test) with these variables set (an
// empty value unsets one), in `folder` (when given), its output into `log`
// (when given; the test's own output otherwise); returns its process id.
pid_t spawnAs(const std::vector<std::string>& args, uid_t uid, gid_t gid,
              const std::vector<std::pair<std::string, std::string>>& env, const fs::path& folder = {},
              const fs::path& log = {});
// Waits for a child to end (at most `timeoutMs`, when above 0); its exit
// status, or -1 when it did not end in time (then it is killed).
int waitChild(pid_t pid, int timeoutMs);

// Runs a command (no shell) as the test or, with a uid, as that user, with
// `env` added to its environment; its exit status.
int runCommand(const std::vector<std::string>& args, uid_t uid = 0, gid_t gid = 0,
               const std::vector<std::pair<std::string, std::string>>& env = {});
// The processes that run `program` (as its path is, links resolved).
std::vector<pid_t> processesOf(const fs::path& program);
