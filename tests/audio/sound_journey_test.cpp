// The game's sounds as a player hears them: the real program in a private X
// server, its sound going to a private PulseAudio server whose null sink is
// recorded, pieces dropped onto their places with real pointer events. Each
// sound must be the whole file and start when the pulse ends; without a
// server, or when the server goes away, the game plays on silently.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

#include "game_session.h"
#include "x_environment.h"
#include "pulse_session.h"

namespace {

// The pulse: 30 ticks of 20 ms from the release to the game's call for the sound.
constexpr auto kPulse = 600ms;
constexpr int kRate = 44100;     // the null sink's own rate: recorded without resampling
constexpr int kLoose = 3;        // pieces left to place: two snaps, then the completing one
constexpr int kMenuSalva = 3;

// The puzzle solved but for the first `loose` pieces, which lie in cells of
// their own clear of the board.
std::vector<QPoint> nearlySolved(const PuzzleFiles& d, int loose)
{
    const std::vector<QPoint> cells = cellsClearOfBoard(d, {10, 280}, {kCanvasWidth - 10, kCanvasHeight - 10});
    std::vector<QPoint> pos = d.solution;
    for (int k = 0; k < loose && k < int(cells.size()); ++k)
        pos[size_t(k)] = cells[size_t(k)];
    return pos;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Processes whose chain of parents reaches `ancestor`, with their names.
std::vector<std::string> descendants(pid_t ancestor)
{
    std::vector<std::pair<pid_t, pid_t>> parents;   // pid, ppid
    std::vector<std::pair<pid_t, std::string>> names;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string n = e.path().filename();
        if (n.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(e.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        const size_t open = line.find('(');
        char state;
        int ppid = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) != 2)
            continue;
        parents.emplace_back(std::stoi(n), ppid);
        names.emplace_back(std::stoi(n), line.substr(open + 1, close - open - 1));
    }
    std::vector<std::string> out;
    for (size_t i = 0; i < parents.size(); ++i) {
        pid_t p = parents[i].second;
        for (int depth = 0; p > 1 && depth < 64; ++depth) {
            if (p == ancestor) {
                out.push_back(names[i].second);
                break;
            }
            auto it = std::find_if(parents.begin(), parents.end(), [&](const auto& q) { return q.first == p; });
            p = it == parents.end() ? 0 : it->second;
        }
    }
    return out;
}

class SoundJourney : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(gX, nullptr);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        name_ = std::string("Sound.") + info->name();
        tmp_ = fs::temp_directory_path() / ("puzzle-sound-" + std::to_string(getpid()) + "-" + info->name());
        fs::remove_all(tmp_);
        fs::create_directories(tmp_);
        game_ = std::make_unique<GameSession>(*gX, name_);
        pos_ = nearlySolved(smallest(), kLoose);
        writeFile(game_->layoutFile(), SavedLayout{"PICTURE_1.txt", "SI", pos_}.text());
    }
    void TearDown() override
    {
        if (game_ && game_->running() && !game_->mainWindow().rect.isEmpty())
            game_->save(gX->grab(game_->mainWindow().rect), name_ + "-last");
        game_.reset();
        unsetenv("PULSE_SERVER");
        std::error_code ignored;
        fs::remove_all(tmp_, ignored);
    }

    // Starts the game with its sound going to `server` (a PULSE_SERVER value).
    void startWith(const std::string& server)
    {
        setenv("PULSE_SERVER", server.c_str(), 1);
        unsetenv("SDL_AUDIODRIVER");
        game_->start();
        std::string why;
        ASSERT_TRUE(game_->waitReady(why)) << why;
    }

    // Drops loose piece k a few pixels off its place; returns the release time.
    Clock::time_point place(int k)
    {
        const PuzzleFiles& d = smallest();
        const QPoint grab = grabPoint(d.pieces[size_t(k)]);
        EXPECT_GE(grab.x(), 0);
        game_->drag(pos_[size_t(k)] + grab, d.solution[size_t(k)] + QPoint(3, -4) + grab);
        pos_[size_t(k)] = d.solution[size_t(k)];
        return game_->lastRelease();
    }

    // When the pulse of a piece dropped at `released` ended as the screen
    // shows it: the moment the piece is back at its own size on its place for
    // good. (It also shows so at the drop and, growing and shrinking, after
    // its 20th tick; the last change from "not so" to "so" is the end.) The
    // game asks for the sound in that same tick, just before it repaints.
    std::optional<Clock::time_point> pulseEnd(int k, Clock::time_point released)
    {
        const PuzzleFiles& d = smallest();
        const QImage& piece = d.pieces[size_t(k)];
        const QRect where(game_->canvasRect().topLeft() + d.solution[size_t(k)], piece.size());
        std::optional<Clock::time_point> end;
        Clock::time_point lastDifferent = released;
        bool same = true;
        while (Clock::now() < released + kPulse + 600ms) {
            const bool now = matchPicture(gX->grab(where), piece, QPoint(0, 0)).share() > 0.97;
            const auto t = Clock::now();
            if (now && !same)
                end = lastDifferent + (t - lastDifferent) / 2;   // between the two looks
            if (!now)
                lastDifferent = t;
            same = now;
            if (end && same && t > *end + 100ms && t > released + kPulse)
                break;
            pause(1ms);
        }
        return same ? end : std::nullopt;
    }

    // After the completing snap the preview is shown; then the game saves
    // and ends through its menu: it answered the player to the end.
    void completeAndSave()
    {
        const PuzzleFiles& d = smallest();
        EXPECT_TRUE(waitFor([&] { return matchPicture(game_->canvas(), d.preview, kPreviewRect.topLeft()).share() > 0.99; },
                            3s))
            << "the completed puzzle did not show its preview";
        game_->clickMenu(kMenuSalva);
        EXPECT_EQ(game_->waitExit(10s), std::optional<int>(0)) << "\"Salva schema ed esci\" did not end the game";
        EXPECT_EQ(SavedLayout::parse(readFile(game_->layoutFile())).pos, pos_);
    }

    std::string name_;
    fs::path tmp_;
    std::unique_ptr<GameSession> game_;
    std::vector<QPoint> pos_;
};

// One take of the journey: two snaps and the completing one, recorded.
struct Take {
    std::vector<Clock::time_point> released, ended;
    std::vector<Heard> heard;
    std::vector<double> delays;   // ms from the pulse's end to the sound
    std::vector<int16_t> recording;
    Recorder* recorder = nullptr;
    double longestGap = 0;        // ms of starved silence inside a sound
};

TEST_F(SoundJourney, EverySoundPlaysWholeWhenItsPulseEnds)
{
    PulseServer server(tmp_ / "pulse");
    const Wave snap = Wave::read(game_->dataFolder() / "aggiusta.wav");
    const Wave applause = Wave::read(game_->dataFolder() / "applausi.wav");
    const Wave* files[kLoose] = {&snap, &snap, &applause};
    const char* names[kLoose] = {"first snap", "second snap", "applause"};

    // Played on a busy machine, as a player with a build running beside the
    // game would hear it.
    const BusyMachine busy;
    const bool realTime = realTimeAllowed();
    // A machine so busy that the server and the game's mixer thread get no
    // processor for longer than the game's 23 ms of queued sound leaves a
    // gap of pure silence inside a sound, the rest of it in its place: that
    // take is played again, up to three times in all. (A sound cut short or
    // missing has no sound after its gap, and fails at once.)
    constexpr int kTakes = 3;
    Take take;
    std::unique_ptr<Recorder> recorder;
    for (int attempt = 1; attempt <= kTakes; ++attempt) {
        if (attempt > 1) {
            game_.reset();
            game_ = std::make_unique<GameSession>(*gX, name_ + "-take" + std::to_string(attempt));
            pos_ = nearlySolved(smallest(), kLoose);
            writeFile(game_->layoutFile(), SavedLayout{"PICTURE_1.txt", "SI", pos_}.text());
        }
        recorder = std::make_unique<Recorder>(server, kRate);
        ASSERT_TRUE(recorder->waitFor(200ms, 5s)) << "parec recorded nothing";
        startWith(server.address());
        // The sound is ready before any click: the game's stream is already there.
        EXPECT_NE(server.run("pactl list short sink-inputs"), "") << "no stream of the game on the server after loading";
        const ThreadWatch mixer(game_->pid(), "SDLAudioP");

        take = Take{};
        for (int k = 0; k < kLoose; ++k) {
            take.released.push_back(place(k));
            // The next drop right after this pulse.
            const auto end = pulseEnd(k, take.released.back());
            ASSERT_TRUE(end.has_value()) << "piece " << k << " did not snap";
            take.ended.push_back(*end);
        }
        const auto applauseEnds = take.ended.back() + std::chrono::milliseconds(long(applause.seconds() * 1000));
        ASSERT_TRUE(recorder->waitFor(
            std::chrono::duration_cast<std::chrono::milliseconds>(applauseEnds - recorder->origin()) + 300ms, 10s));
        recorder->stop();
        take.recording = recorder->samples();
        writeWave(artifactFolder() / (name_ + ".wav"), take.recording, kRate);   // to listen to after a failure

        for (int k = 0; k < kLoose; ++k) {
            const long from = long(recorder->sampleAt(take.released[size_t(k)]));
            const long to = k + 1 < kLoose ? long(recorder->sampleAt(take.released[size_t(k) + 1]))
                                           : long(take.recording.size());
            const Heard h = findSound(take.recording, kRate, *files[k], from, to, 0.001);
            take.heard.push_back(h);
            take.delays.push_back(ms(recorder->timeOf(h.start) - take.ended[size_t(k)]));
            if (h.found)
                take.longestGap = std::max(take.longestGap, starvedGapMs(take.recording, kRate, *files[k], h));
            std::printf("take %d, %-11s: heard %.1f ms of sound, the file %.1f ms (%.1f ms long), correlation %.4f; "
                        "the pulse ended %.1f ms after the release, the sound started %.1f ms after that\n",
                        attempt, names[k], h.audibleMs, h.fileAudibleMs, files[k]->seconds() * 1000, h.correlation,
                        ms(take.ended[size_t(k)] - take.released[size_t(k)]), take.delays.back());
        }
        take.recorder = recorder.get();
        std::printf("take %d, beside %d spinning processes: the game's audio thread (%s) waited at most %.1f ms for "
                    "the processor, with 23 ms of sound queued ahead\n",
                    attempt, busy.processes(), mixer.policy().c_str(), mixer.longestWaitMs());
        if (realTime) {
            EXPECT_EQ(mixer.policy().rfind("SCHED_RR", 0), 0u) << "the game's audio thread is not real-time";
        }
        if (take.longestGap < 2 || attempt == kTakes)
            break;
        std::printf("take %d: %.1f ms of silence inside a sound (the machine starved the sound of processor "
                    "time): again\n", attempt, take.longestGap);
    }

    for (int k = 0; k < kLoose; ++k) {
        SCOPED_TRACE(names[k]);
        const Heard& h = take.heard[size_t(k)];
        ASSERT_TRUE(h.found) << "nothing heard";
        EXPECT_NEAR(h.audibleMs, h.fileAudibleMs, 5) << "not the whole sound";
        EXPECT_GT(h.correlation, 0.98) << "not the file's sound";
        // It starts when the game asks for it, at the pulse's end (the
        // screen shows that end a little after the ask: the repaint follows).
        EXPECT_GT(take.delays[size_t(k)], -30);
        EXPECT_LT(take.delays[size_t(k)], 60);
        const long from = long(take.recorder->sampleAt(take.released[size_t(k)]));
        EXPECT_FALSE(anySound(take.recording, from, long(take.recorder->sampleAt(take.released[size_t(k)] + 500ms))))
            << "a sound played during the pulse";
    }
    completeAndSave();
}

TEST_F(SoundJourney, WithoutAServerTheGamePlaysOnSilently)
{
    const auto start = Clock::now();
    startWith("unix:" + (tmp_ / "nessuno" / "native").string());
    std::printf("no server: the game was ready %.0f ms after its start\n", ms(Clock::now() - start));
    for (int k = 0; k < kLoose; ++k) {
        const auto released = place(k);
        const auto end = pulseEnd(k, released);
        ASSERT_TRUE(end.has_value()) << "piece " << k << " did not snap";
        std::printf("no server: the pulse of piece %d ended %.0f ms after its release\n", k, ms(*end - released));
    }
    // libpulse found no server and started none.
    for (const std::string& child : descendants(game_->pid()))
        EXPECT_EQ(child.find("pulseaudio"), std::string::npos) << child;
    completeAndSave();
}

TEST_F(SoundJourney, AServerThatGoesAwayChangesNothingElse)
{
    PulseServer server(tmp_ / "pulse");
    Recorder recorder(server, kRate);
    ASSERT_TRUE(recorder.waitFor(200ms, 5s)) << "parec recorded nothing";
    startWith(server.address());
    const auto released = place(0);
    ASSERT_TRUE(pulseEnd(0, released).has_value());
    EXPECT_TRUE(waitFor(
        [&] { return anySound(recorder.samples(), long(recorder.sampleAt(released)), long(recorder.samples().size())); },
        3s, 10ms))
        << "the first snap was not heard";
    pause(300ms);
    recorder.stop();
    server.stop();

    for (int k = 1; k < kLoose; ++k)
        ASSERT_TRUE(pulseEnd(k, place(k)).has_value()) << "piece " << k << " did not snap after the server went away";
    completeAndSave();
}

// The server ends mid-game and a new one starts on the same socket (a
// restart, or a server that appears after the game): the snap after that is
// heard whole, and so is the applause after it.
TEST_F(SoundJourney, AServerThatComesBackIsHeardAgain)
{
    // On a busy machine (this one failed there: a gap in the applause).
    const BusyMachine busy;
    constexpr int kPieces = 4;   // heard, unheard, heard again, the applause
    pos_ = nearlySolved(smallest(), kPieces);
    writeFile(game_->layoutFile(), SavedLayout{"PICTURE_1.txt", "SI", pos_}.text());
    const Wave snap = Wave::read(game_->dataFolder() / "aggiusta.wav");
    const Wave applause = Wave::read(game_->dataFolder() / "applausi.wav");

    auto server = std::make_unique<PulseServer>(tmp_ / "pulse");
    const std::string address = server->address();
    {
        Recorder first(*server, kRate);
        ASSERT_TRUE(first.waitFor(200ms, 5s)) << "parec recorded nothing";
        startWith(address);
        const auto released = place(0);
        ASSERT_TRUE(pulseEnd(0, released).has_value());
        EXPECT_TRUE(waitFor(
            [&] { return anySound(first.samples(), long(first.sampleAt(released)), long(first.samples().size())); },
            3s, 10ms))
            << "the first snap was not heard";
    }
    server.reset();   // the server ends
    ASSERT_TRUE(pulseEnd(1, place(1)).has_value()) << "piece 1 did not snap without a server";

    server = std::make_unique<PulseServer>(tmp_ / "pulse");
    ASSERT_EQ(server->address(), address);
    const ThreadWatch mixer(game_->pid(), "SDLAudioP");
    Recorder again(*server, kRate);
    ASSERT_TRUE(again.waitFor(200ms, 5s)) << "parec recorded nothing";
    std::vector<Clock::time_point> released, ended;
    for (int k = 2; k < kPieces; ++k) {
        released.push_back(place(k));
        const auto end = pulseEnd(k, released.back());
        ASSERT_TRUE(end.has_value()) << "piece " << k << " did not snap";
        ended.push_back(*end);
    }
    const auto applauseEnds = ended.back() + std::chrono::milliseconds(long(applause.seconds() * 1000));
    ASSERT_TRUE(again.waitFor(
        std::chrono::duration_cast<std::chrono::milliseconds>(applauseEnds - again.origin()) + 1500ms, 10s));
    again.stop();
    const std::vector<int16_t> recording = again.samples();
    writeWave(artifactFolder() / (name_ + ".wav"), recording, kRate);

    std::printf("beside %d spinning processes: the game's audio thread (%s) waited at most %.1f ms for the "
                "processor, with 23 ms of sound queued ahead\n",
                busy.processes(), mixer.policy().c_str(), mixer.longestWaitMs());
    if (realTimeAllowed()) {
        EXPECT_EQ(mixer.policy().rfind("SCHED_RR", 0), 0u) << "the game's audio thread is not real-time";
    }
    const Wave* files[] = {&snap, &applause};
    const char* names[] = {"snap after the server came back", "applause"};
    for (size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(names[k]);
        const long from = long(again.sampleAt(released[k]));
        const long to = k + 1 < released.size() ? long(again.sampleAt(released[k + 1])) : long(recording.size());
        const Heard h = findSound(recording, kRate, *files[k], from, to, 0.001);
        ASSERT_TRUE(h.found) << "nothing heard";
        std::printf("%s: heard %.1f ms of sound, the file %.1f ms, correlation %.4f, %.1f ms after the pulse ended\n",
                    names[k], h.audibleMs, h.fileAudibleMs, h.correlation, ms(again.timeOf(h.start) - ended[k]));
        EXPECT_NEAR(h.audibleMs, h.fileAudibleMs, 5) << "not the whole sound";
        EXPECT_GT(h.correlation, 0.98) << "not the file's sound";
    }
    completeAndSave();
}

// An audio server that takes the connection and then answers nothing (here:
// stopped with SIGSTOP) holds up no part of the game: it starts, deals and
// snaps as without sound. Once the server answers again, the next snap is
// heard.
TEST_F(SoundJourney, AFrozenServerNeverHoldsTheGameUp)
{
    PulseServer server(tmp_ / "pulse");
    ASSERT_EQ(::kill(server.pid(), SIGSTOP), 0);
    const auto start = Clock::now();
    startWith(server.address());
    std::printf("frozen server: the game was ready %.0f ms after its start\n", ms(Clock::now() - start));
    const auto released = place(0);
    const auto end = pulseEnd(0, released);
    ::kill(server.pid(), SIGCONT);
    ASSERT_TRUE(end.has_value()) << "piece 0 did not snap while the server was frozen";
    std::printf("frozen server: the pulse of piece 0 ended %.0f ms after its release\n", ms(*end - released));

    Recorder recorder(server, kRate);
    ASSERT_TRUE(recorder.waitFor(200ms, 10s)) << "parec recorded nothing";
    const Wave snap = Wave::read(game_->dataFolder() / "aggiusta.wav");
    const auto second = place(1);
    ASSERT_TRUE(pulseEnd(1, second).has_value());
    ASSERT_TRUE(recorder.waitFor(
        std::chrono::duration_cast<std::chrono::milliseconds>(second - recorder.origin()) + 2000ms, 10s));
    recorder.stop();
    const std::vector<int16_t> recording = recorder.samples();
    writeWave(artifactFolder() / (name_ + ".wav"), recording, kRate);
    const Heard h = findSound(recording, kRate, snap, long(recorder.sampleAt(second)), long(recording.size()), 0.001);
    ASSERT_TRUE(h.found) << "the snap after the server woke was not heard";
    EXPECT_NEAR(h.audibleMs, h.fileAudibleMs, 5) << "not the whole sound";
    EXPECT_GT(h.correlation, 0.98);
    ASSERT_TRUE(pulseEnd(2, place(2)).has_value());
    completeAndSave();
}

} // namespace

int main(int argc, char** argv)
{
    // Picture decoding needs the application's plugin paths.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new XEnvironment);
    return RUN_ALL_TESTS();
}
