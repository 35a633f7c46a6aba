#pragma once
// A private PulseAudio server for the sound tests, a recorder of what its
// null sink plays (its monitor read through parec), and the measures taken on
// a recording against the WAV file that should have played.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

// pulseaudio started for the test: its own socket, runtime, state and home
// folders in a temporary folder, anonymous access, one null sink and nothing
// else (no autospawn, no exit when idle, no session bus). All its threads run
// at real-time priority where the test may give it (as root): on a busy
// machine its main loop, which passes the game's samples on, would otherwise
// wait up to some 150 ms for the processor (measured beside two spinning
// processes) and break every sound up, whatever the game does; the test
// measures the game's side of the stream.
class PulseServer {
public:
    explicit PulseServer(const fs::path& folder);
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // "unix:<socket>", what PULSE_SERVER is set to for a client.
    std::string address() const { return "unix:" + socket_.string(); }
    std::string monitor() const { return "game.monitor"; }
    bool running();
    // Stops the server (SIGTERM, then SIGKILL).
    void stop();
    std::string log() const;
    pid_t pid() const { return pid_; }

    // Runs a pulseaudio client tool against this server; its standard output.
    std::string run(const std::string& commandLine) const;

private:
    fs::path folder_, socket_;
    pid_t pid_ = -1;
};

// The sink's monitor recorded by parec, mono 16-bit at `rate`, each chunk
// stamped with the steady clock when it arrived, so that a sample's index
// can be turned into the time it played.
class Recorder {
public:
    Recorder(const PulseServer& server, int rate);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    int rate() const { return rate_; }
    // Waits until `duration` of sound has been recorded (or the timeout).
    bool waitFor(std::chrono::milliseconds duration, std::chrono::milliseconds timeout);
    // Stops parec; the samples and the time line stay.
    void stop();

    std::vector<int16_t> samples() const;
    // The time sample 0 played: the earliest of (arrival of a chunk - the
    // duration recorded up to its end). A chunk can only arrive after its
    // last sample played, so each term bounds that time from above and the
    // smallest is the closest bound.
    SteadyClock::time_point origin() const;
    SteadyClock::time_point timeOf(double sample) const;
    double sampleAt(SteadyClock::time_point t) const;

private:
    void readLoop();

    int rate_;
    pid_t pid_ = -1;
    int fd_ = -1;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::vector<int16_t> samples_;
    SteadyClock::duration bestOffset_ = SteadyClock::duration::max();
    std::atomic<bool> stopping_{false};
};

// A mono 16-bit PCM WAV file.
struct Wave {
    int rate = 0;
    std::vector<double> samples;   // -1..1
    static Wave read(const fs::path& path);
    // The same sound at another rate, delayed by `shift` samples of the new rate.
    Wave resampled(int newRate, double shift = 0) const;
    double seconds() const { return rate ? double(samples.size()) / rate : 0; }
};

// Writes a recording as a mono 16-bit WAV file.
void writeWave(const fs::path& path, const std::vector<int16_t>& samples, int rate);

// One sound found in a recording.
struct Heard {
    bool found = false;
    double start = 0;          // sample index in the recording where the file's first sample lies
    double audibleMs = 0;      // from the first to the last sample above the threshold
    double fileAudibleMs = 0;  // the same measure on the file itself
    double correlation = 0;    // normalised, over the whole file at `start`
    double peak = 0;           // of the recording there, -1..1
};

// The span of a sound above `threshold` (a share of its peak): in milliseconds.
double audibleMs(const std::vector<double>& s, int rate, double threshold);

// Looks for `file` in `recording` (made at `rate`) from sample `from` to `to`:
// the first sample above the threshold places it roughly, the best
// correlation within a few milliseconds around places it exactly.
Heard findSound(const std::vector<int16_t>& recording, int rate, const Wave& file, long from, long to,
                double threshold = 0.02);

// The longest run of pure silence (ms) inside a sound found in a recording,
// where the file is loud and with the sound going on after it: what a
// playback stream the server found empty leaves (the server keeps the time,
// so the samples that came late are dropped). 0 when there is none.
double starvedGapMs(const std::vector<int16_t>& recording, int rate, const Wave& file, const Heard& heard);

// Whether anything above `level` (-1..1) lies in recording[from, to).
bool anySound(const std::vector<int16_t>& recording, long from, long to, double level = 0.01);

// Whether this process may give a thread real-time priority (root, or a
// real-time limit).
bool realTimeAllowed();

// A busy machine: processes spinning on the processor beside the test, one
// per core (two at least), as builds running beside the game would.
class BusyMachine {
public:
    BusyMachine();
    ~BusyMachine();
    BusyMachine(const BusyMachine&) = delete;
    BusyMachine& operator=(const BusyMachine&) = delete;
    int processes() const { return int(pids_.size()); }

private:
    std::vector<pid_t> pids_;
};

// Watches the threads of a process whose name begins with `prefix` (SDL's
// audio thread: "SDLAudioP"): how long each waited at most for the
// processor while it had work (sampled every millisecond from its
// scheduling statistics, by a thread of real-time priority where allowed),
// and its scheduling policy.
class ThreadWatch {
public:
    ThreadWatch(pid_t pid, std::string prefix);
    ~ThreadWatch();
    ThreadWatch(const ThreadWatch&) = delete;
    ThreadWatch& operator=(const ThreadWatch&) = delete;

    bool found() const;
    double longestWaitMs() const;
    // "SCHED_RR 4", "SCHED_OTHER nice -20"; "" while no thread was found.
    std::string policy() const;

private:
    void run();

    pid_t pid_;
    std::string prefix_;
    std::thread sampler_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::string task_;   // /proc/<pid>/task/<tid>, once found
    double longest_ = 0;
};
