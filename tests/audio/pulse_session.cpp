/*
 * Runs a private pulseaudio in a child process, records what its null sink plays through a parec
 * child read on a thread, and measures such recordings against WAV files. A PulseServer must be up
 * before a Recorder, since parec is pointed at its socket and monitor. A Recorder's samples feed
 * findSound, whose Heard placement starvedGapMs reuses on the same recording. BusyMachine loads
 * every core, and ThreadWatch measures how long a thread of another process waits for the
 * processor under that load.
 */
#include "pulse_session.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Polls waitpid without blocking every 10 ms until the child is reaped or `within` has passed;
// ECHILD counts as gone, there being no such child left.
bool exited(pid_t pid, std::chrono::milliseconds within)
{
    const auto end = SteadyClock::now() + within;
    do {
        int st = 0;
        const pid_t r = waitpid(pid, &st, WNOHANG);
        if (r == pid || (r < 0 && errno == ECHILD))
            return true;
        usleep(10000);
    } while (SteadyClock::now() < end);
    return false;
}

// SIGTERM with three seconds to go, then SIGKILL and three more; pid becomes -1 either way, so a
// second call returns at once.
void endChild(pid_t& pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    if (!exited(pid, std::chrono::milliseconds(3000))) {
        kill(pid, SIGKILL);
        exited(pid, std::chrono::milliseconds(3000));
    }
    pid = -1;
}

// The environment every process of the private server and its tools gets.
void privateEnvironment(const fs::path& folder)
{
    setenv("HOME", (folder / "home").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (folder / "run").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder / "home").c_str(), 1);
    setenv("PULSE_RUNTIME_PATH", (folder / "run").c_str(), 1);
    setenv("PULSE_STATE_PATH", (folder / "state").c_str(), 1);
    // No session bus to find or to start.
    unsetenv("DISPLAY");
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

} // namespace

PulseServer::PulseServer(const fs::path& folder) : folder_(folder), socket_(folder / "native")
{
    for (const char* sub : {"run", "state", "home"})
        fs::create_directories(folder_ / sub);
    fs::permissions(folder_ / "run", fs::perms::owner_all);
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        privateEnvironment(folder_);
        const int out = open((folder_ / "pulseaudio.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        const std::string native = "module-native-protocol-unix socket=" + socket_.string() + " auth-anonymous=1";
        // norewinds: the sink plays what it is given, as it is given, so the
        // monitor shows what a listener would have heard.
        const std::string sink = "module-null-sink sink_name=game rate=44100 channels=2 norewinds=1";
        // -n: no default script (no hardware, no other modules). Run as root
        // (the CI), pulseaudio only warns and goes on in this per-user mode.
        execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--system=no", "--use-pid-file=no",
               "--exit-idle-time=-1", "--realtime=yes", "--high-priority=yes", "--log-target=stderr",
               "--log-level=notice", "--disable-shm=yes", "-L", native.c_str(), "-L", sink.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // Polls every 50 ms for up to 15 s; running() reaps a server that ended at once, so that case
    // fails fast with its log.
    const auto end = SteadyClock::now() + std::chrono::seconds(15);
    while (SteadyClock::now() < end) {
        if (!running())
            throw std::runtime_error("pulseaudio ended at once:\n" + log());
        if (fs::exists(socket_) && run("pactl info").find("Default Sink: game") != std::string::npos) {
            // Real-time for every thread of the server, where allowed (see
            // the header); pulseaudio sets its main thread back to an
            // ordinary one as it starts, so this comes after.
            std::error_code ec;
            // Each entry of /proc/<pid>/task is a thread id; where real-time is refused, the
            // server runs on at its ordinary priority.
            for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid_) + "/task", ec)) {
                sched_param realTime{};
                realTime.sched_priority = 5;
                sched_setscheduler(pid_t(std::stol(e.path().filename().string())), SCHED_RR, &realTime);
            }
            return;
        }
        usleep(50000);
    }
    // A constructor that throws gets no destructor call, so the server is ended here.
    stop();
    throw std::runtime_error("pulseaudio did not answer on its socket:\n" + log());
}

PulseServer::~PulseServer() { stop(); }

bool PulseServer::running()
{
    if (pid_ <= 0)
        return false;
    int st = 0;
    if (waitpid(pid_, &st, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

void PulseServer::stop() { endChild(pid_); }

std::string PulseServer::log() const
{
    std::ifstream in(folder_ / "pulseaudio.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The tool runs through sh -c, so the line may carry arguments and pipes; PULSE_SERVER names this
// server and its errors go to /dev/null. Returns an empty string when the pipe cannot be made.
std::string PulseServer::run(const std::string& commandLine) const
{
    int pipefd[2];
    if (pipe(pipefd) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        privateEnvironment(folder_);
        setenv("PULSE_SERVER", address().c_str(), 1);
        dup2(pipefd[1], 1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        close(pipefd[0]);
        execl("/bin/sh", "sh", "-c", commandLine.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent drops its copy of the write end first; otherwise read would never reach end of
    // file, the parent itself still holding a writer.
    close(pipefd[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(pipefd[0], buf, sizeof buf)) > 0)
        out.append(buf, size_t(n));
    close(pipefd[0]);
    int st;
    waitpid(pid, &st, 0);
    return out;
}

// parec gets the server and the monitor as arguments and writes raw mono s16le at `rate` into the
// pipe, which the reader thread drains until parec ends.
Recorder::Recorder(const PulseServer& server, int rate) : rate_(rate)
{
    int pipefd[2];
    if (pipe(pipefd) != 0)
        throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        dup2(pipefd[1], 1);
        close(pipefd[0]);
        const std::string rateArg = "--rate=" + std::to_string(rate);
        const std::string serverArg = "--server=" + server.address();
        const std::string device = "--device=" + server.monitor();
        // Small fragments: the chunks arrive soon after they played, which
        // keeps the time line close (see origin()).
        execlp("parec", "parec", serverArg.c_str(), device.c_str(), "--raw", "--format=s16le", rateArg.c_str(),
               "--channels=1", "--latency-msec=10", "--process-time-msec=5", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipefd[1]);
    fd_ = pipefd[0];
    reader_ = std::thread([this] { readLoop(); });
}

Recorder::~Recorder()
{
    stop();
}

void Recorder::readLoop()
{
    std::vector<char> buf(65536);
    // carry keeps an odd byte left by a read that ended halfway through a sample, so the next read
    // completes it.
    std::vector<char> carry;
    size_t total = 0;
    for (;;) {
        const ssize_t n = read(fd_, buf.data(), buf.size());
        const auto arrived = SteadyClock::now();
        if (n <= 0)
            break;
        carry.insert(carry.end(), buf.begin(), buf.begin() + n);
        const size_t whole = carry.size() / 2;
        std::lock_guard lock(mutex_);
        for (size_t i = 0; i < whole; ++i)
            samples_.push_back(int16_t(uint16_t(uint8_t(carry[2 * i])) | uint16_t(uint8_t(carry[2 * i + 1])) << 8));
        carry.erase(carry.begin(), carry.begin() + long(whole * 2));
        total += whole;
        const auto played = std::chrono::duration_cast<SteadyClock::duration>(
            std::chrono::duration<double>(double(total) / rate_));
        // total/rate is the playing time up to the end of what has arrived: at 44100 Hz, 4410
        // samples arriving 1.000 s after the clock's epoch give an offset of 0.900 s. Only the
        // smallest offset is kept.
        bestOffset_ = std::min(bestOffset_, arrived.time_since_epoch() - played);
    }
}

bool Recorder::waitFor(std::chrono::milliseconds duration, std::chrono::milliseconds timeout)
{
    const auto end = SteadyClock::now() + timeout;
    // The duration as a sample count: 500 ms at 44100 Hz is 22050 samples. The lock is released
    // while sleeping between looks.
    const size_t want = size_t(double(duration.count()) * rate_ / 1000);
    while (SteadyClock::now() < end) {
        {
            std::lock_guard lock(mutex_);
            if (samples_.size() >= want)
                return true;
        }
        usleep(5000);
    }
    return false;
}

void Recorder::stop()
{
    if (stopping_.exchange(true))
        return;
    // parec ends first, which closes the pipe's write end, so the reader's read returns 0 and the
    // join can finish; fd_ is closed only after the join.
    endChild(pid_);
    if (reader_.joinable())
        reader_.join();
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

std::vector<int16_t> Recorder::samples() const
{
    std::lock_guard lock(mutex_);
    return samples_;
}

SteadyClock::time_point Recorder::origin() const
{
    std::lock_guard lock(mutex_);
    return SteadyClock::time_point(bestOffset_);
}

// sample / rate seconds after origin; a fractional sample such as Heard::start lands between two
// sample times, and sampleAt inverts it.
SteadyClock::time_point Recorder::timeOf(double sample) const
{
    return origin()
           + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(sample / rate_));
}

double Recorder::sampleAt(SteadyClock::time_point t) const
{
    return std::chrono::duration<double>(t - origin()).count() * rate_;
}

Wave Wave::read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u16 = [&](size_t at) { return unsigned(uint8_t(bytes[at])) | unsigned(uint8_t(bytes[at + 1])) << 8; };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        throw std::runtime_error(path.string() + ": not a WAV file");
    Wave w;
    int channels = 0, bits = 0;
    // Chunks follow the 12-byte header as a 4-byte id, a 4-byte little-endian size and the body;
    // fmt must come before data.
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id = bytes.substr(at, 4);
        const size_t size = u32(at + 4);
        if (id == "fmt ") {
            // Format code 1 is integer PCM; channels, rate and bits sit at offsets 2, 4 and 14 of
            // the fmt body.
            if (u16(at + 8) != 1)
                throw std::runtime_error(path.string() + ": not PCM");
            channels = int(u16(at + 10));
            w.rate = int(u32(at + 12));
            bits = int(u16(at + 22));
        } else if (id == "data") {
            if (channels != 1 || bits != 16)
                throw std::runtime_error(path.string() + ": not mono 16-bit");
            // A size beyond the bytes present is cut to what the file holds; dividing by 32768
            // puts each sample in -1..1.
            const size_t n = std::min(size, bytes.size() - at - 8) / 2;
            for (size_t i = 0; i < n; ++i)
                w.samples.push_back(double(int16_t(uint16_t(u16(at + 8 + 2 * i)))) / 32768.0);
        }
        // Bodies are padded to an even length: a 13-byte chunk puts the next one 22 bytes further.
        at += 8 + size + (size & 1);
    }
    if (!w.rate || w.samples.empty())
        throw std::runtime_error(path.string() + ": no sound data");
    return w;
}

Wave Wave::resampled(int newRate, double shift) const
{
    // Windowed sinc (Lanczos, 16 lobes): the recording went through the
    // server's own good resampler, and a cruder one here would lower the
    // correlation of the broadband applause for no fault of the game.
    constexpr int kLobes = 16;
    Wave out;
    out.rate = newRate;
    // ratio is input samples per output sample, and cutoff narrows the kernel's band to the new
    // rate's Nyquist limit when it is lower: 48000 to 44100 Hz gives ratio 1.0884 and cutoff
    // 0.91875.
    const double ratio = double(rate) / newRate, cutoff = std::min(1.0, 1.0 / ratio);
    const size_t n = size_t(double(samples.size()) / ratio);
    out.samples.resize(n);
    auto lanczos = [](double x) {
        if (std::abs(x) < 1e-9)
            return 1.0;
        if (std::abs(x) >= kLobes)
            return 0.0;
        const double px = M_PI * x;
        return kLobes * std::sin(px) * std::sin(px / kLobes) / (px * px);
    };
    for (size_t i = 0; i < n; ++i) {
        // Output sample i lies at input position (i - shift)·ratio, so a positive shift delays the
        // sound.
        const double x = (double(i) - shift) * ratio;
        const long centre = long(std::floor(x));
        // A lowered cutoff stretches the kernel: at 0.91875 it reaches ceil(17.41) = 18 input
        // samples each side. Input outside the file counts as silence.
        const long reach = long(std::ceil(kLobes / cutoff));
        double sum = 0;
        for (long k = centre - reach + 1; k <= centre + reach; ++k)
            if (k >= 0 && k < long(samples.size()))
                sum += samples[size_t(k)] * cutoff * lanczos((x - double(k)) * cutoff);
        out.samples[i] = sum;
    }
    return out;
}

void writeWave(const fs::path& path, const std::vector<int16_t>& samples, int rate)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    auto u32 = [&](uint32_t v) { out.put(char(v)).put(char(v >> 8)).put(char(v >> 16)).put(char(v >> 24)); };
    auto u16 = [&](uint16_t v) { out.put(char(v)).put(char(v >> 8)); };
    const uint32_t bytes = uint32_t(samples.size() * 2);
    out.write("RIFF", 4);
    // A 44-byte header: the RIFF size is 36 plus the data bytes, so 44100 samples give 88200 data
    // bytes and 88236 here.
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(uint32_t(rate));
    u32(uint32_t(rate * 2));
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    for (int16_t v : samples)
        u16(uint16_t(v));
}

// threshold is compared with the samples as they are. Quiet stretches between the first and last
// loud sample count: first 100 and last 540 at 44100 Hz give 441 samples, 10 ms.
double audibleMs(const std::vector<double>& s, int rate, double threshold)
{
    long first = -1, last = -1;
    for (size_t i = 0; i < s.size(); ++i)
        if (std::abs(s[i]) > threshold) {
            if (first < 0)
                first = long(i);
            last = long(i);
        }
    return first < 0 ? 0 : 1000.0 * double(last - first + 1) / rate;
}

namespace {

double at(const std::vector<int16_t>& r, long i) { return i >= 0 && i < long(r.size()) ? r[size_t(i)] / 32768.0 : 0; }

double correlationAt(const std::vector<int16_t>& r, const std::vector<double>& w, long start)
{
    double xy = 0, xx = 0, yy = 0;
    for (size_t i = 0; i < w.size(); ++i) {
        const double x = w[i], y = at(r, start + long(i));
        xy += x * y;
        xx += x * x;
        yy += y * y;
    }
    return xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0;
}

} // namespace

Heard findSound(const std::vector<int16_t>& recording, int rate, const Wave& file, long from, long to,
                double threshold)
{
    Heard h;
    // The file is resampled to the recording's rate, and the level is a share of the file's peak,
    // used on both: threshold 0.02 and peak 0.5 give 0.01.
    const Wave wave = file.resampled(rate);
    double peak = 0;
    long fileOnset = -1;
    for (double v : wave.samples)
        peak = std::max(peak, std::abs(v));
    const double level = threshold * peak;
    for (size_t i = 0; i < wave.samples.size() && fileOnset < 0; ++i)
        if (std::abs(wave.samples[i]) > level)
            fileOnset = long(i);
    to = std::min(to, long(recording.size()));
    long onset = -1;
    for (long i = std::max(0L, from); i < to && onset < 0; ++i)
        if (std::abs(at(recording, i)) > level)
            onset = i;
    if (onset < 0 || fileOnset < 0)
        return h;
    // Placement: the best correlation within 5 ms either side of the first
    // sound, then within a sample of that (resampling delays by fractions).
    const long rough = onset - fileOnset, span = rate / 200;
    // rough puts the file's first sample where aligning the two onsets would; span is 5 ms, 220
    // samples at 44100 Hz. -2 lies below any correlation.
    long best = rough;
    double bestCorrelation = -2;
    for (long s = rough - span; s <= rough + span; ++s) {
        const double c = correlationAt(recording, wave.samples, s);
        if (c > bestCorrelation) {
            bestCorrelation = c;
            best = s;
        }
    }
    double bestShift = 0;
    // Steps of 1/8 are exact in binary, so shift reaches 0 exactly and is skipped, its value being
    // already measured at best.
    for (double shift = -0.5; shift <= 0.5; shift += 0.125) {
        if (shift == 0)
            continue;
        const double c = correlationAt(recording, file.resampled(rate, shift).samples, best);
        if (c > bestCorrelation) {
            bestCorrelation = c;
            bestShift = shift;
        }
    }
    h.found = true;
    h.start = double(best) + bestShift;
    h.correlation = bestCorrelation;
    // What played there: up to 100 ms past the file's end, so a longer
    // sound would show too, but not into a later one.
    const long end = std::min(to, best + long(wave.samples.size()) + rate / 10);
    std::vector<double> heard;
    for (long i = best; i < end; ++i) {
        heard.push_back(at(recording, i));
        h.peak = std::max(h.peak, std::abs(heard.back()));
    }
    h.audibleMs = audibleMs(heard, rate, level);
    h.fileAudibleMs = audibleMs(wave.samples, rate, level);
    return h;
}

double starvedGapMs(const std::vector<int16_t>& recording, int rate, const Wave& file, const Heard& heard)
{
    const Wave wave = file.resampled(rate);
    // last is the last index within the file's length where the recording is not exactly 0, found
    // from the end; with none, it stays -1 and the result is 0.
    const long start = std::lround(heard.start);
    long last = -1;   // the last sample heard
    for (long i = long(wave.samples.size()) - 1; i >= 0 && last < 0; --i)
        if (at(recording, start + i) != 0)
            last = i;
    // Runs of pure silence before that, counted where the file is not quiet
    // itself (applause has its own short silences between claps).
    double longest = 0;
    long run = 0;
    double energy = 0;
    for (long i = 0; i <= last; ++i) {
        if (at(recording, start + i) == 0) {
            ++run;
            energy += wave.samples[size_t(i)] * wave.samples[size_t(i)];
            continue;
        }
        // Since sample last is nonzero, each run gets closed. A run counts only where the file's
        // RMS over it exceeds 0.01: 441 zeros at 44100 Hz give 10 ms.
        if (run > 0 && std::sqrt(energy / double(run)) > 0.01)
            longest = std::max(longest, 1000.0 * double(run) / rate);
        run = 0;
        energy = 0;
    }
    return longest;
}

bool anySound(const std::vector<int16_t>& recording, long from, long to, double level)
{
    for (long i = std::max(0L, from); i < std::min(to, long(recording.size())); ++i)
        if (std::abs(at(recording, i)) > level)
            return true;
    return false;
}

bool realTimeAllowed()
{
    bool allowed = false;
    // Tried on a short-lived thread, so the caller's own policy stays as it was; success at
    // SCHED_RR priority 1 means allowed.
    std::thread([&] {
        sched_param p{};
        p.sched_priority = 1;
        allowed = sched_setscheduler(0, SCHED_RR, &p) == 0;
    }).join();
    return allowed;
}

BusyMachine::BusyMachine()
{
    // One process per online core, two at least; forks that fail are skipped, so processes()
    // counts those running.
    const long cores = std::max(2L, sysconf(_SC_NPROCESSORS_ONLN));
    for (long k = 0; k < cores; ++k) {
        const pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);   // never left spinning by a test that ended
            // The empty asm with a memory clobber keeps the compiler from removing the otherwise
            // empty loop.
            for (;;)
                __asm__ volatile("" ::: "memory");
        }
        if (pid > 0)
            pids_.push_back(pid);
    }
}

BusyMachine::~BusyMachine()
{
    for (pid_t& pid : pids_) {
        kill(pid, SIGKILL);
        exited(pid, std::chrono::milliseconds(3000));
    }
}

ThreadWatch::ThreadWatch(pid_t pid, std::string prefix) : pid_(pid), prefix_(std::move(prefix))
{
    sampler_ = std::thread([this] { run(); });
}

ThreadWatch::~ThreadWatch()
{
    stop_ = true;
    sampler_.join();
}

void ThreadWatch::run()
{
    sched_param p{};
    p.sched_priority = 10;   // above the watched thread, so that the samples come on time
    sched_setscheduler(0, SCHED_RR, &p);
    long long lastRun = -1, lastWait = -1;
    double streak = 0;
    // lastLook starts a second back, so the first scan of /proc happens at once; while no thread
    // is known, the scan repeats at most every 50 ms.
    auto previous = SteadyClock::now(), lastLook = previous - std::chrono::seconds(1);
    std::string task;
    while (!stop_) {
        if (task.empty() && SteadyClock::now() - lastLook > std::chrono::milliseconds(50)) {
            lastLook = SteadyClock::now();
            std::error_code ec;
            for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid_) + "/task", ec)) {
                std::string name;
                std::getline(std::ifstream(e.path() / "comm"), name);
                if (name.rfind(prefix_, 0) == 0) {
                    task = e.path().string();
                    std::lock_guard lock(mutex_);
                    task_ = task;
                }
            }
        }
        const auto now = SteadyClock::now();
        const double step = std::chrono::duration<double, std::milli>(now - previous).count();
        previous = now;
        long long run = 0, wait = 0, slices = 0;
        // schedstat holds the nanoseconds spent on the processor, the nanoseconds spent waiting to
        // run, and the count of time slices.
        const bool read = !task.empty() && (std::ifstream(task + "/schedstat") >> run >> wait >> slices);
        if (!read && !task.empty()) {
            task.clear();   // the thread ended (the device was closed): its successor is looked for
            lastWait = -1;
            streak = 0;
        }
        if (read) {
            if (lastWait >= 0) {
                // Waiting for the processor through this step, not running in it.
                const double waited = double(wait - lastWait) / 1e6, ran = double(run - lastRun) / 1e6;
                // A step counts as waiting when over half of it went to waiting and under a fifth
                // to running: a 1.1 ms step with 0.9 ms waited and 0.05 ms run adds 0.9 ms.
                if (waited > 0.5 * step && ran < 0.2 * step) {
                    streak += waited;
                } else {
                    std::lock_guard lock(mutex_);
                    longest_ = std::max(longest_, streak);
                    // Any other step ends the streak, keeping its length if it is the longest, and
                    // starts a new one from this step's wait when that exceeded half the step.
                    streak = waited > 0.5 * step ? waited : 0;
                }
            }
            lastRun = run;
            lastWait = wait;
        }
        usleep(1000);
    }
    std::lock_guard lock(mutex_);
    longest_ = std::max(longest_, streak);
}

bool ThreadWatch::found() const
{
    std::lock_guard lock(mutex_);
    return !task_.empty();
}

double ThreadWatch::longestWaitMs() const
{
    std::lock_guard lock(mutex_);
    return longest_;
}

std::string ThreadWatch::policy() const
{
    std::string task;
    {
        std::lock_guard lock(mutex_);
        task = task_;
    }
    if (task.empty())
        return "";
    const pid_t tid = pid_t(std::stol(fs::path(task).filename().string()));
    sched_param p{};
    const int policy = sched_getscheduler(tid);
    sched_getparam(tid, &p);
    // SCHED_RESET_ON_FORK may be or-ed into the returned policy, so it is masked off; other
    // policies are shown with the thread's nice value.
    switch (policy & ~SCHED_RESET_ON_FORK) {
    case SCHED_RR: return "SCHED_RR " + std::to_string(p.sched_priority);
    case SCHED_FIFO: return "SCHED_FIFO " + std::to_string(p.sched_priority);
    default: return "SCHED_OTHER nice " + std::to_string(getpriority(PRIO_PROCESS, id_t(tid)));
    }
}
