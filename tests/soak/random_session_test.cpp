// A long random session: thousands of events from a seeded generator, routed
// to the game as the window routes them (the pointer's target is the topmost
// visible piece under it, a press captures the pointer until the last button
// is up), mixed with menu and list clicks, timer ticks and program restarts.
// After every event the game must still be in a state it can work from, and
// a puzzle left for another comes back with its pieces where they lay.
//
// PUZZLE_SOAK_SEED replays a session, PUZZLE_SOAK_EVENTS sets its length.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>

#include "common/datafolder.h"
#include "common/errors.h"
#include "fixtures.h"
#include "game/progress.h"
#include "handlers.h"
#include "scripted_platform.h"

namespace fs = std::filesystem;

namespace {

// The scripted world, with random draws for the scatter from the session's generator.
class SoakPlatform : public ScriptedPlatform {
public:
    // Keeps a reference to the session's generator, so a replayed seed also replays the scatter.
    explicit SoakPlatform(std::mt19937_64& rng) : rng_(rng) {}
    // Each call draws a double uniformly from [0,1), advancing the shared generator.
    double rnd() override { return std::uniform_real_distribution<double>(0, 1)(rng_); }

private:
    std::mt19937_64& rng_;
};

// Returns fallback when the variable is unset or empty. strtoull reads decimal and gives 0 for
// text that is not a number.
uint64_t envNumber(const char* name, uint64_t fallback)
{
    const char* v = std::getenv(name);
    return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

// Puzzles of 6, 0, 30 and 208 pieces; the last one's places lie on the board.
void writePuzzles(const fs::path& data)
{
    FixturePuzzle six;
    six.pieces = 6;
    six.title = "Sei";
    writePuzzle(data, six);

    FixturePuzzle none;
    none.key = "PICTURE_2.txt";
    none.pieces = 0;
    none.title = "Vuoto";
    writePuzzle(data, none);

    FixturePuzzle thirty;
    thirty.key = "picture_3.TXT";
    thirty.pieces = 30;
    thirty.title = "Trenta";
    writePuzzle(data, thirty);

    // Has kSlotCount pieces, and its solution lines place every slot on a grid.
    FixturePuzzle full;
    full.key = "PICTURE_4.txt";
    full.pieces = kSlotCount;
    full.title = "Pieno";
    for (int i = 0; i < kSlotCount; ++i)
        full.solutionLines.push_back(std::to_string(i % 16 * 40) + ";" + std::to_string(i / 16 * 38));
    writePuzzle(data, full);

    // The first start finds a saved layout naming PICTURE_1.txt, with its six pieces all at (0,0).
    writeSavedLayoutFile(data, "PICTURE_1.txt", 6, "NO", std::vector<std::pair<int, int>>(6, {0, 0}));
}

class Session {
public:
    // rng_ is declared before p_, so it is constructed before p_ takes a reference to it. The
    // progress folder is set before the puzzles are written and the program starts.
    Session(uint64_t seed) : rng_(seed), p_(rng_)
    {
        p_.progress = (p_.folder() / "progressi").string();
        writePuzzles(p_.data());
        startProgram();
    }

    // Runs `events` events; returns an empty text or the first broken property.
    std::string run(uint64_t events)
    {
        // Events count from 1, so event() and the history name the event that failed. A GameError
        // from a step ends the run just as a broken property does.
        for (event_ = 1; event_ <= events; ++event_) {
            try {
                step();
            } catch (const GameError& e) {
                return std::string("the game stopped with an error: ") + e.what();
            }
            std::string broken = check();
            if (!broken.empty())
                return broken;
        }
        return {};
    }

    std::string history() const
    {
        std::ostringstream out;
        for (const auto& h : history_)
            out << "  " << h << "\n";
        return out.str();
    }
    uint64_t event() const { return event_; }

    // Figures of the session, to show it did what it claims.
    int snaps = 0, completions = 0, loads = 0, restarts = 0, groupMoves = 0, replays = 0, resumed = 0;

private:
    // --- the outside world ---

    void log(const std::string& what)
    {
        // Only the last 40 events are kept, which is enough context for a failure report.
        history_.push_back(std::to_string(event_) + ": " + what);
        if (history_.size() > 40)
            history_.pop_front();
    }

    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    double real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
    bool chance(double p) { return real(0, 1) < p; }

    void startProgram()
    {
        // A fresh Game replaces the old one, so held buttons and pointer capture are cleared too,
        // as no button is down in a new window.
        g_ = std::make_unique<Game>(p_);
        p_.ended = false;
        held_ = 0;
        capture_ = Target{};
        pointerX_ = 600;
        pointerY_ = 300;
        Form_Activate(*g_);
        ++loads;
        // Records the current layout file, so that check reacts only to files written after this
        // start.
        noteFile();
    }

    struct Target {
        enum Kind { Nobody, Background, Piece, Panel } kind = Nobody;
        int index = -1;
    };

    // The topmost visible control under the pointer, as the window finds it
    // (every fixture piece is opaque to its edges).
    Target targetAt(double x, double y) const
    {
        const Form& f = g_->form;
        // drawingOrder ends with the topmost image, so the walk goes from the back. Positions and
        // sizes are rounded, and the box is half-open on its right and bottom edges.
        for (auto it = f.drawingOrder.rbegin(); it != f.drawingOrder.rend(); ++it) {
            const ImageControl& c = f.image(*it);
            if (!c.visible)
                continue;
            const double l = std::round(c.left), t = std::round(c.top);
            if (x < l || y < t || x >= l + std::round(c.width) || y >= t + std::round(c.height))
                continue;
            // Ids from kImage2Base upward are panel images and are mapped to their index. deliver
            // sends nothing for Panel or Nobody.
            if (*it >= kImage2Base)
                return {Target::Panel, *it - kImage2Base};
            return {Target::Piece, *it};
        }
        return {Target::Background, -1};
    }

    enum Phase { Down, Move, Up };

    void deliver(const Target& t, Phase phase, int button, int shift)
    {
        Game& g = *g_;
        const double x = pointerX_, y = pointerY_;
        const char* names[] = {"down", "move", "up"};
        std::ostringstream what;
        if (t.kind == Target::Background) {
            what << "background " << names[phase] << " button " << button << " at " << x << "," << y;
            log(what.str());
            // A group move is counted only when the board can act on it, meaning a selection is
            // being moved and neither busy nor a pulse blocks it.
            if (phase == Move && g.state.selectionState == 2 && g.state.busy == 0 && g.state.pulseActive == 0)
                ++groupMoves;
            if (phase == Down)
                Form_MouseDown(g, button, shift, x, y);
            else if (phase == Move)
                Form_MouseMove(g, button, shift, x, y);
            else
                Form_MouseUp(g, button, shift, x, y);
        } else if (t.kind == Target::Piece) {
            ImageControl& c = g.form.Image1[t.index];
            // Piece handlers take coordinates in twips relative to the piece, while background
            // handlers take window pixels.
            const double tx = (x - c.left) * p_.tppX, ty = (y - c.top) * p_.tppY;
            what << "piece " << t.index << " " << names[phase] << " button " << button << " at " << x << "," << y;
            log(what.str());
            const float beforeLeft = c.left, beforeTop = c.top;
            const int16_t dragged = g.state.draggedPiece;
            if (phase == Down) {
                Image1_MouseDown(g, t.index, button, shift, tx, ty);
            } else if (phase == Move) {
                Image1_MouseMove(g, t.index, button, shift, tx, ty);
                // Marks the piece for the movement-area check only when a drag was in progress and
                // the piece actually moved.
                if (dragged != -1 && (c.left != beforeLeft || c.top != beforeTop))
                    movedPiece_ = t.index;
            } else {
                const int16_t pulseBefore = g.state.pulseActive;
                Image1_MouseUp(g, t.index, button, shift, tx, ty);
                // A snap shows as pulseActive turning on during this release.
                if (g.state.pulseActive && !pulseBefore)
                    ++snaps;
            }
        }
    }

    // The pointer goes somewhere: anywhere over the window, a small step, or
    // (while a piece is held) close to that piece's place on the board.
    void movePointer()
    {
        const GameState& s = g_->state;
        // 30% of the time the pointer jumps anywhere, up to 60 pixels outside the window. 40% of
        // the time it takes a small step. The rest of the time it goes near the dragged piece's
        // place, but only when a piece is captured and dragged, and otherwise it also takes a
        // small step.
        const int r = uniform(0, 9);
        if (r < 3) {
            pointerX_ = real(-60, 1260);
            pointerY_ = real(-60, 700);
        } else if (r < 7 || s.draggedPiece < 0 || capture_.kind != Target::Piece) {
            pointerX_ += real(-40, 40);
            pointerY_ += real(-40, 40);
        } else {
            const int i = s.draggedPiece;
            // The grab offset is in twips, so it is divided by tppX to get pixels. The piece's
            // corner then lands within 14 pixels of its place.
            pointerX_ = s.solutionLeft[i] + s.grabOffsetX / p_.tppX + real(-14, 14);
            pointerY_ = s.solutionTop[i] + s.grabOffsetY / p_.tppY + real(-14, 14);
        }
    }

    // The pointer onto a random visible piece, or into a selected frame.
    void aimPointer()
    {
        const Form& f = g_->form;
        // While a frame is drawn, 70% of the time the pointer goes inside it. With no piece
        // visible, the pointer stays where it is.
        if (g_->state.selectionState == 1 && f.Shape1.visible && chance(0.7)) {
            pointerX_ = f.Shape1.left + real(0, f.Shape1.width);
            pointerY_ = f.Shape1.top + real(0, f.Shape1.height);
            return;
        }
        std::vector<int> shown;
        for (int i = 0; i < kSlotCount; ++i)
            if (f.Image1[i].visible)
                shown.push_back(i);
        if (shown.empty())
            return;
        const ImageControl& c = f.Image1[shown[size_t(uniform(0, int(shown.size()) - 1))]];
        pointerX_ = c.left + real(0, c.width);
        pointerY_ = c.top + real(0, c.height);
    }

    void press()
    {
        // The left button comes up four times in six, and buttons 2 and 4 once each. Pressing a
        // button that is already down does nothing.
        static const int buttons[] = {1, 1, 1, 1, 2, 4};
        const int b = buttons[uniform(0, 5)];
        if (held_ & b)
            return;
        // The target is chosen only at the first button, and later buttons go to the same capture
        // as the window routes them.
        if (held_ == 0 || capture_.kind == Target::Nobody)
            capture_ = targetAt(pointerX_, pointerY_);
        held_ |= b;
        const Target t = capture_;
        // The shift value is random in 0..7, mixing the three modifier bits.
        deliver(t, Down, b, uniform(0, 7));
    }

    void release()
    {
        int b = 0;
        // The lowest held button is chosen first, and each higher held one replaces it with an
        // even chance.
        for (int c : {1, 2, 4})
            if ((held_ & c) && (b == 0 || chance(0.5)))
                b = c;
        if (!b)
            return;
        held_ &= ~b;
        const Target t = capture_.kind != Target::Nobody ? capture_ : targetAt(pointerX_, pointerY_);
        // The capture ends when the last button is up, but that release still goes to the captured
        // target.
        if (!held_)
            capture_ = Target{};
        deliver(t, Up, b, uniform(0, 7));
    }

    void pointerMove()
    {
        movePointer();
        if (capture_.kind != Target::Nobody && held_) {
            const Target t = capture_;
            // With buttons down, the move goes to the capture carrying the whole held_ mask.
            // Otherwise it goes to whatever lies under the pointer, with no button.
            deliver(t, Move, held_, 0);
        } else {
            deliver(targetAt(pointerX_, pointerY_), Move, 0, 0);
        }
    }

    void menu()
    {
        Game& g = *g_;
        // There are twelve outcomes: 3 in 12 pick mnuNuovo, 2 in 12 mnuIcona, 3 in 12 a list
        // entry, and 1 in 12 each the rest.
        switch (uniform(0, 11)) {
        case 0:
            log("mnuSoluzione");
            mnuSoluzione_Click(g);
            ++replays;
            break;
        case 1: case 2: case 3:
            log("mnuNuovo");
            mnuNuovo_Click(g);
            break;
        case 4:
            log("mnuRicomincia");
            if (g.state.busy == 0) {
                ++loads;
                left_.erase(upperAscii(g.state.currentPuzzle));   // the player's word: dealt afresh
            }
            mnuRicomincia_Click(g);
            break;
        case 5:
            saveAndRestart();
            break;
        case 6: case 7:
            log("mnuIcona");
            mnuIcona_Click(g);
            break;
        case 8:
            log("mnuInformazioni");
            mnuInformazioni_Click(g);
            break;
        default:
            if (g.form.List1.visible) {
                const int n = int(g.form.List1.items.size());
                // Index -1 means no entry. A load is expected only when the board is not busy and
                // the index falls in 1..puzzleFileCount.
                g.form.List1.listIndex = uniform(-1, n - 1);
                log("List1 entry " + std::to_string(g.form.List1.listIndex));
                const std::string before = g.state.currentPuzzle;
                const bool loading = g.state.busy == 0 && g.form.List1.listIndex > 0 &&
                                     g.form.List1.listIndex <= g.state.puzzleFileCount;
                // The places are read before the click, while the old puzzle is still on the
                // board.
                const std::vector<std::pair<long, long>> leaving = places();
                List1_Click(g);
                if (loading && g.form.message.empty()) {
                    ++loads;
                    expectFileNames(g.state.currentPuzzle);
                    cameBack(before, leaving);
                }
                // Clears any message so the next click's check starts from an empty text.
                g.form.message.clear();
            }
            break;
        }
    }

    // "Salva schema ed esci", then the next start: every piece where it was.
    void saveAndRestart()
    {
        Game& g = *g_;
        log("mnuSalvaSchema");
        std::vector<std::pair<long, long>> places;
        for (int i = 0; i < g.state.pieceCount; ++i)
            places.push_back({std::lround(g.form.Image1[i].top), std::lround(g.form.Image1[i].left)});
        const std::string key = g.state.currentPuzzle;
        mnuSalvaSchema_Click(g);
        // A save that went through sets p_.ended, and only then does the program start again.
        if (!p_.ended)
            return;   // busy: nothing happened
        noteFile();
        log("program restarted after saving");
        startProgram();
        ++restarts;
        if (g_->state.currentPuzzle != key || size_t(g_->state.pieceCount) != places.size())
            fault_ = "the next start shows " + g_->state.currentPuzzle + " instead of " + key;
        for (size_t i = 0; i < places.size() && fault_.empty(); ++i)
            if (g_->form.Image1[i].top != places[i].first || g_->form.Image1[i].left != places[i].second)
                fault_ = "piece " + std::to_string(i) + " not restored where it was saved";
    }

    void tick()
    {
        Game& g = *g_;
        // Timer2 gets 70% of the ticks, and every tick when Timer1 is off. A completion shows as
        // puzzleSolved dropping back to 0 during a Timer2 tick.
        if (g.form.Timer2.enabled && (chance(0.7) || !g.form.Timer1.enabled)) {
            log("Timer2");
            const int16_t solved = g.state.puzzleSolved;
            Timer2_Timer(g);
            if (solved && !g.state.puzzleSolved)
                ++completions;
        } else if (g.form.Timer1.enabled) {
            log("Timer1");
            Timer1_Timer(g);
        }
    }

    void step()
    {
        // Cleared on every event, so the movement-area check looks only at a piece carried by this
        // event.
        movedPiece_ = -1;
        const Form& f = g_->form;
        const bool timers = f.Timer1.enabled || f.Timer2.enabled;
        const int r = uniform(0, 99);
        // While a timer runs, 45% of events are ticks. Otherwise those draws fall into pointerMove
        // along with r < 60. One draw in a hundred closes the window.
        if (timers && r < 45)
            tick();
        else if (r < 60)
            pointerMove();
        else if (r < 70)
            aimPointer(), press();
        else if (r < 75)
            press();
        else if (r < 88)
            release();
        else if (r < 97)
            menu();
        else if (r < 99)
            pointerMove();
        else {
            log("window closed, program started again");
            // Nothing recorded the last moves: what the next start shows of
            // this puzzle is the record's or the saved layout's.
            left_.erase(upperAscii(g_->state.currentPuzzle));
            startProgram();
            ++restarts;
        }
    }

    std::vector<std::pair<long, long>> places() const
    {
        std::vector<std::pair<long, long>> out;
        for (int i = 0; i < g_->state.pieceCount; ++i)
            out.push_back({std::lround(g_->form.Image1[i].top), std::lround(g_->form.Image1[i].left)});
        return out;
    }

    // A choice in the list replaced the board: the puzzle left keeps its
    // pieces where they lay when it has a record (it has one once a piece
    // of it moved), and the puzzle chosen comes back as it was left.
    void cameBack(const std::string& leftKey, const std::vector<std::pair<long, long>>& leaving)
    {
        const std::string now = upperAscii(g_->state.currentPuzzle);
        std::error_code ec;
        // A progress file for the puzzle left decides whether its layout is remembered or
        // forgotten.
        const bool recorded = fs::exists(progressFile(p_.progress, leftKey), ec);
        if (recorded)
            left_[upperAscii(leftKey)] = leaving;
        else
            left_.erase(upperAscii(leftKey));
        const auto was = left_.find(now);
        if (was == left_.end())
            return;
        ++resumed;
        // A remembered puzzle must come back with the same rounded (top,left) for each piece, in
        // order.
        if (places() != was->second)
            fault_ = g_->state.currentPuzzle + " came back with its pieces elsewhere than where they were left";
    }

    // --- what must always hold ---

    void noteFile() { lastFile_ = readBytes(p_.data() / "num_schema.txt"); }

    // After a choice from the list: the file names the chosen puzzle.
    void expectFileNames(const std::string& key)
    {
        // Reads the layout file into a separate Game, leaving the running game untouched.
        Game probe(p_);
        probe.state.appDir = p_.programFolder();
        readSavedLayout(probe);
        if (probe.state.currentPuzzle != key)
            fault_ = "the saved layout names " + probe.state.currentPuzzle + " after choosing " + key;
    }

    std::string check()
    {
        // fault_ is set by saveAndRestart, expectFileNames and cameBack, and is reported at the
        // next check.
        if (!fault_.empty())
            return fault_;
        const GameState& s = g_->state;
        const Form& f = g_->form;
        auto flag = [](int v) { return v == 0 || v == 1; };
        if (!flag(s.busy) || !flag(s.pulseActive) || !flag(s.puzzleSolved))
            return "a flag outside 0 and 1: busy " + std::to_string(s.busy) + ", pulseActive " +
                   std::to_string(s.pulseActive) + ", puzzleSolved " + std::to_string(s.puzzleSolved);
        const int n = s.pieceCount;
        if (n < 0 || n > kSlotCount)
            return "pieceCount " + std::to_string(n);
        if (s.puzzleFileCount < 0 || s.puzzleFileCount > kTableSize - 1)
            return "puzzleFileCount " + std::to_string(s.puzzleFileCount);
        if (s.draggedPiece != -1 && (s.draggedPiece < 0 || s.draggedPiece >= n))
            return "draggedPiece " + std::to_string(s.draggedPiece) + " of " + std::to_string(n);
        if (s.pulsePiece < -1 || s.pulsePiece >= kSlotCount)
            return "pulsePiece " + std::to_string(s.pulsePiece);
        if (s.pulseActive && (s.pulsePiece < 0 || s.pulsePiece >= n))
            return "a pulse on piece " + std::to_string(s.pulsePiece) + " of " + std::to_string(n);
        // Timer2 runs exactly while a pulse is active, and Timer1 only while busy is 1.
        if (f.Timer2.enabled != (s.pulseActive == 1))
            return "Timer2 and pulseActive disagree";
        if (f.Timer1.enabled && s.busy != 1)
            return "the replay runs without busy";
        if (s.solutionStep < 0 || s.solutionStep > n)
            return "solutionStep " + std::to_string(s.solutionStep) + " of " + std::to_string(n);
        if (s.selectionState < 0 || s.selectionState > 2)
            return "selectionState " + std::to_string(s.selectionState);
        if (s.selectedCount < -1 || s.selectedCount >= kTableSize)
            return "selectedCount " + std::to_string(s.selectedCount);
        // Selected pieces are checked only while a selection is being moved, at indices
        // 0..selectedCount.
        if (s.selectionState == 2)
            for (int k = 0; k <= s.selectedCount; ++k)
                if (s.selectedPieces[k] < 0 || s.selectedPieces[k] >= n)
                    return "selected piece " + std::to_string(s.selectedPieces[k]) + " of " + std::to_string(n);
        if (f.List1.listIndex < -1 || (f.List1.listIndex >= 0 && size_t(f.List1.listIndex) >= f.List1.items.size()))
            return "List1.listIndex " + std::to_string(f.List1.listIndex);

        // The sorted order must be 0..kImageCount-1 with each image once, with none missing or
        // repeated.
        std::vector<int> order = f.drawingOrder;
        std::sort(order.begin(), order.end());
        for (int id = 0; id < kImageCount; ++id)
            if (order.size() != size_t(kImageCount) || order[size_t(id)] != id)
                return "the drawing order is not every image once";

        for (int i = 0; i < kSlotCount; ++i) {
            const ImageControl& c = f.Image1[i];
            if (c.visible && i >= n)
                return "slot " + std::to_string(i) + " shown with " + std::to_string(n) + " pieces";
            if (c.visible && c.picture.isNull())
                return "piece " + std::to_string(i) + " shown without a picture";
        }

        // A piece carried by the mouse stays inside the movement area.
        if (movedPiece_ >= 0) {
            const ImageControl& c = f.Image1[movedPiece_];
            // The outer size is in twips and is turned into pixels. The area leaves 64 pixels at
            // the bottom and 8 at the right, with 0.01 allowed for rounding.
            const double w = f.outerWidth / s.twipsPerPixelX, h = f.outerHeight / s.twipsPerPixelY;
            const double eps = 0.01;
            if (c.top < -eps || c.left < -eps || c.top + c.height > h - 64 + eps || c.left + c.width > w - 8 + eps)
                return "dragged piece " + std::to_string(movedPiece_) + " outside the movement area at " +
                       std::to_string(c.left) + "," + std::to_string(c.top);
        }

        // Whenever the saved layout has been written, it reads back.
        const std::string file = readBytes(p_.data() / "num_schema.txt");
        if (file != lastFile_) {
            lastFile_ = file;
            Game probe(p_);
            probe.state.appDir = p_.programFolder();
            try {
                readSavedLayout(probe);
            } catch (const GameError& e) {
                return std::string("the saved layout just written does not read back: ") + e.what();
            }
            bool known = false;
            // The name is compared case-insensitively against puzzleFiles[1..puzzleFileCount].
            for (int k = 1; k <= s.puzzleFileCount; ++k)
                known = known || equalsNoCase(s.puzzleFiles[k], probe.state.currentPuzzle);
            if (!known)
                return "the saved layout names " + probe.state.currentPuzzle + ", not a puzzle of the folder";
        }
        return {};
    }

    std::mt19937_64 rng_;
    SoakPlatform p_;
    std::unique_ptr<Game> g_;
    uint64_t event_ = 0;
    std::deque<std::string> history_;
    double pointerX_ = 0, pointerY_ = 0;
    // Holds a bitmask of the buttons down, using 1, 2 and 4.
    int held_ = 0;
    Target capture_;
    int movedPiece_ = -1;
    std::string lastFile_;
    std::string fault_;
    std::map<std::string, std::vector<std::pair<long, long>>> left_;   // by key, upper case: where the pieces lay when left
};

} // namespace

TEST(RandomSession, EveryEventLeavesAWorkingGame)
{
    // Without PUZZLE_SOAK_SEED each run draws a new seed, and without PUZZLE_SOAK_EVENTS it runs
    // 20000 events.
    const uint64_t seed = envNumber("PUZZLE_SOAK_SEED", std::random_device{}());
    const uint64_t events = envNumber("PUZZLE_SOAK_EVENTS", 20000);
    // Printed first, so that even a crash can be replayed.
    std::cout << "random session: seed " << seed << ", " << events
              << " events (replay with PUZZLE_SOAK_SEED=" << seed << ")" << std::endl;

    Session session(seed);
    const std::string broken = session.run(events);
    EXPECT_EQ(broken, "") << "seed " << seed << " (PUZZLE_SOAK_SEED=" << seed << "), event " << session.event()
                          << "; the last events:\n"
                          << session.history();
    std::cout << "loads " << session.loads << ", restarts " << session.restarts << ", snaps " << session.snaps
              << ", completions " << session.completions << ", replays " << session.replays
              << ", moves of a selected group " << session.groupMoves << ", puzzles resumed " << session.resumed
              << std::endl;
    // A session that never snapped, restarted or moved a group tested too little.
    if (events >= 5000) {
        EXPECT_GT(session.snaps, 0);
        EXPECT_GT(session.restarts, 0);
        EXPECT_GT(session.groupMoves, 0);
        EXPECT_GT(session.resumed, 0);
    }
}
