#include "ui/qt/sound_player.h"

#include <SDL.h>
#include <dlfcn.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

// CD rate, 16-bit stereo: what every server and card takes without fuss.
// SDL keeps about one period queued on the server: the period is both how
// late a sound may start and how late SDL's audio thread may be before a
// sound breaks up. 1024 frames (23 ms) start a sound 15 to 40 ms after the
// call. On a busy machine (two processes spinning on two cores) a thread of
// ordinary priority waits up to 300 ms for the processor, one of the highest
// nice level (-20) up to 25 ms, one of real-time priority 5 ms: SDL's audio
// thread runs at real-time priority where the system allows it (below).
// 2048 frames would double the delay of every sound and still break up
// without it.
constexpr int kRate = 44100;
constexpr Uint8 kChannels = 2;
constexpr SDL_AudioFormat kFormat = AUDIO_S16SYS;
constexpr Uint16 kPeriodFrames = 1024;
// SDL's audio thread's real-time priority when the game may set it itself:
// above every ordinary thread, below the sound server's own (PulseAudio's
// is 5), which the thread waits on.
constexpr int kRealTimePriority = 4;
// How long the sound thread waits for SDL's audio thread to show itself
// after the device opened.
constexpr auto kAudioThreadShows = std::chrono::milliseconds(500);

// A sound asked for while the device was being opened plays once it is
// open, unless that took longer than this: a snap heard long after the
// piece settled would belong to nothing.
constexpr auto kStillWanted = std::chrono::milliseconds(1000);
// The first file loaded opens the device this much later: loading SDL and
// opening a device take the processor for some tens of milliseconds, which
// at the start belong to the game's first frame. No sound can be wanted so
// soon (a snap sounds when its pulse ends, 600 ms after a release); one
// that is plays as soon as the device is open.
constexpr auto kFirstOpenAfter = std::chrono::milliseconds(300);
// How long the game's end waits for the sound thread; one still waiting on
// a frozen audio server is left to the end of the process.
constexpr auto kEndWait = std::chrono::milliseconds(300);

using Clock = std::chrono::steady_clock;

} // namespace

// SDL, opened by name on the sound thread when the first sound is loaded:
// linked to the game, it and the thirty-odd libraries it needs (X11,
// Wayland, PulseAudio, ALSA...) would be loaded before the game's window
// could show. Without it the game is silent, as without an audio device.
namespace sdl {

#define PUZZLE_SDL_FUNCTIONS(X)                                                                                   \
    X(SetHint) X(InitSubSystem) X(QuitSubSystem) X(OpenAudioDevice) X(CloseAudioDevice) X(PauseAudioDevice)      \
    X(LockAudioDevice) X(UnlockAudioDevice) X(RWFromFile) X(LoadWAV_RW) X(FreeWAV) X(BuildAudioCVT)              \
    X(ConvertAudio) X(FlushEvent) X(PeepEvents) X(TLSCleanup) X(SetThreadPriority)
#define PUZZLE_SDL_POINTER(name) static decltype(&SDL_##name) name = nullptr;
PUZZLE_SDL_FUNCTIONS(PUZZLE_SDL_POINTER)
// Since 2.0.18 (the package asks for 2.0.16): without it, no real-time
// priority through the desktop's real-time kit.
static decltype(&SDL_LinuxSetThreadPriorityAndPolicy) LinuxSetThreadPriorityAndPolicy = nullptr;

// Whether SDL is there, every function found; it is looked for once, on the
// sound thread.
static bool load()
{
    static std::once_flag once;
    static bool loaded = false;
    std::call_once(once, [] {
        void* library = ::dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return;
        loaded = true;
#define PUZZLE_SDL_FIND(name)                                                                                    \
    name = reinterpret_cast<decltype(name)>(::dlsym(library, "SDL_" #name));                                    \
    loaded = loaded && name;
        PUZZLE_SDL_FUNCTIONS(PUZZLE_SDL_FIND)
        LinuxSetThreadPriorityAndPolicy = reinterpret_cast<decltype(LinuxSetThreadPriorityAndPolicy)>(
            ::dlsym(library, "SDL_LinuxSetThreadPriorityAndPolicy"));
    });
    return loaded;
}

} // namespace sdl

// Everything the sound thread and the game share. Kept alive by both, so a
// sound thread left waiting on an audio server at the game's end touches
// nothing that is gone.
struct SoundPlayer::Shared {
    enum class Device { Closed, Open };

    // SDL calls. The sound thread holds it while it opens the
    // device, which may take long; the game only ever tries it.
    std::mutex sdl;
    // The fields below. Taken after `sdl` when both are needed.
    mutable std::mutex state;
    std::condition_variable wake;

    Device device = Device::Closed;
    bool lost = false;           // SDL reported the open device lost
    bool openWanted = false;     // the sound thread opens (or reopens) the device
    Clock::time_point openAfter; // not before then, unless a sound is wanted
    bool working = false;        // the sound thread is at work
    bool stop = false, finished = false;
    SDL_AudioDeviceID output = 0;               // the open device
    std::vector<std::string> files;             // every file asked for, in order
    // Those decoded into the open device's format (null: the file cannot be
    // played), and the last one handed to the device.
    std::map<std::string, std::unique_ptr<std::vector<Uint8>>> chunks;
    std::string lastPlayed;
    // What the device plays, read by SDL's audio thread in mix(), which SDL
    // calls holding its lock of the device: the samples and how far they went.
    const std::vector<Uint8>* current = nullptr;
    size_t position = 0;
    std::atomic<long> audioThread{0};          // SDL's audio thread, once it called mix()
    std::string pending;                       // asked for while the device was not ready
    Clock::time_point pendingSince;

    bool workToDo() const
    {
        if (stop || openWanted)
            return true;
        return device == Device::Open
            && std::any_of(files.begin(), files.end(), [&](const std::string& f) { return !chunks.count(f); });
    }

    // Cuts off what still plays and hands `samples` to the open device.
    // Needs both locks.
    void playNow(const std::string& path, const std::vector<Uint8>& samples)
    {
        sdl::LockAudioDevice(output);
        current = &samples;
        position = 0;
        sdl::UnlockAudioDevice(output);
        lastPlayed = path;
    }
    // Cuts off what still plays. Needs both locks.
    void silence()
    {
        sdl::LockAudioDevice(output);
        current = nullptr;
        sdl::UnlockAudioDevice(output);
        lastPlayed.clear();
    }
    // On SDL's audio thread: the next `length` bytes of what plays.
    static void mix(void* shared, Uint8* stream, int length);

    // --- on the sound thread ---
    void run();
    void openDevice();
    void closeDevice();
};

namespace {

// Whether SDL reported the open output device lost since the last look
// (the audio server ended or went away). Needs the SDL lock.
bool deviceLost()
{
    sdl::FlushEvent(SDL_AUDIODEVICEADDED);
    SDL_Event e;
    bool lost = false;
    while (sdl::PeepEvents(&e, 1, SDL_GETEVENT, SDL_AUDIODEVICEREMOVED, SDL_AUDIODEVICEREMOVED) > 0)
        lost = lost || !e.adevice.iscapture;
    return lost;
}

// Gives SDL's audio thread, which feeds the sound server, real-time
// priority where the system allows it: directly where the game may (root,
// or a real-time limit of the player's, as the audio group often has), else
// through the desktop's real-time kit (rtkit), which SDL asks over D-Bus.
// Otherwise it keeps what SDL gave it (the highest nice level it could get).
void raisePriority(long thread)
{
    sched_param param{};
    param.sched_priority = kRealTimePriority;
    if (::sched_setscheduler(pid_t(thread), SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0)
        return;
    if (sdl::LinuxSetThreadPriorityAndPolicy)
        sdl::LinuxSetThreadPriorityAndPolicy(thread, SDL_THREAD_PRIORITY_TIME_CRITICAL, SCHED_RR);
}

// The samples of a WAV file in the queue's format, or null when the file
// cannot be read or decoded.
std::unique_ptr<std::vector<Uint8>> decodeWav(const std::string& path)
{
    SDL_AudioSpec spec;
    Uint8* data = nullptr;
    Uint32 length = 0;
    if (!sdl::LoadWAV_RW(sdl::RWFromFile(path.c_str(), "rb"), 1, &spec, &data, &length))
        return nullptr;
    SDL_AudioCVT cvt;
    const int built = sdl::BuildAudioCVT(&cvt, spec.format, spec.channels, spec.freq, kFormat, kChannels, kRate);
    std::unique_ptr<std::vector<Uint8>> samples;
    if (built >= 0) {
        samples = std::make_unique<std::vector<Uint8>>(size_t(length) * size_t(std::max(cvt.len_mult, 1)));
        std::copy(data, data + length, samples->begin());
        cvt.buf = samples->data();
        cvt.len = int(length);
        if (built == 0 || sdl::ConvertAudio(&cvt) == 0)
            samples->resize(built == 0 ? length : size_t(cvt.len_cvt));
        else
            samples.reset();
    }
    sdl::FreeWAV(data);
    return samples;
}

} // namespace

void SoundPlayer::Shared::mix(void* shared, Uint8* stream, int length)
{
    Shared& s = *static_cast<Shared*>(shared);
    if (!s.audioThread)
        s.audioThread = ::syscall(SYS_gettid);
    size_t given = 0;
    if (s.current && s.position < s.current->size()) {
        given = std::min(size_t(length), s.current->size() - s.position);
        std::memcpy(stream, s.current->data() + s.position, given);
        s.position += given;
    }
    std::memset(stream + given, 0, size_t(length) - given);   // silence, in signed 16-bit
}

void SoundPlayer::Shared::openDevice()
{
    if (!sdl::load())
        return;
    // SDL must not take SIGINT and SIGTERM from Qt: they would become SDL
    // quit events nobody reads, and the game could no longer be ended so.
    sdl::SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // How the sound server lists the game, and the volume class it gets.
    sdl::SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Puzzle");
    sdl::SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "Suoni del puzzle");
    sdl::SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_ROLE, "game");
    // Events: SDL reports a lost device through them.
    if (sdl::InitSubSystem(SDL_INIT_AUDIO | SDL_INIT_EVENTS) != 0)
        return;
    // This thread opens the device again when the sound server comes back,
    // with a sound waiting for it: at SDL's high priority (a nice level of
    // -10, where the system allows it), so that a busy machine does not
    // keep that sound past its moment.
    static thread_local bool raised = false;
    if (!std::exchange(raised, true))
        sdl::SetThreadPriority(SDL_THREAD_PRIORITY_HIGH);
    SDL_AudioSpec want{};
    want.freq = kRate;
    want.format = kFormat;
    want.channels = kChannels;
    want.samples = kPeriodFrames;
    // SDL converts to what the device takes itself (no changes allowed), so
    // mix() gives samples in our format. (A callback of the game's own
    // rather than SDL's queue: it runs on SDL's audio thread, which shows
    // that thread to the game, and a new sound is a pointer changed under
    // the device's lock, not a copy of its samples.)
    want.callback = &Shared::mix;
    want.userdata = this;
    audioThread = 0;
    const SDL_AudioDeviceID opened = sdl::OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (opened == 0) {
        sdl::QuitSubSystem(SDL_INIT_AUDIO | SDL_INIT_EVENTS);
        return;
    }
    sdl::PauseAudioDevice(opened, 0);
    const auto shown = Clock::now() + kAudioThreadShows;
    while (!audioThread && Clock::now() < shown)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (audioThread)
        raisePriority(audioThread);
    deviceLost();   // what came before this device is no news
    std::lock_guard lock(state);
    output = opened;
    device = Device::Open;
}

void SoundPlayer::Shared::closeDevice()
{
    SDL_AudioDeviceID closing = 0;
    {
        std::lock_guard lock(state);
        if (device != Device::Open)
            return;
        device = Device::Closed;
        closing = std::exchange(output, 0);
    }
    // The audio thread ends here: then nothing reads the samples any more.
    sdl::CloseAudioDevice(closing);
    sdl::QuitSubSystem(SDL_INIT_AUDIO | SDL_INIT_EVENTS);
    std::lock_guard lock(state);
    current = nullptr;
    lastPlayed.clear();
    chunks.clear();
}

void SoundPlayer::Shared::run()
{
    std::unique_lock lock(state);
    for (;;) {
        wake.wait(lock, [&] { return workToDo(); });
        if (stop)
            break;
        if (openWanted && pending.empty() && Clock::now() < openAfter) {
            wake.wait_until(lock, openAfter, [&] { return stop || !pending.empty(); });
            continue;
        }
        const bool reopen = std::exchange(openWanted, false);
        working = true;
        lock.unlock();
        {
            std::lock_guard sdlLock(sdl);
            bool fresh;
            {
                std::lock_guard stateLock(state);
                fresh = reopen && (device != Device::Open || lost);
                lost = lost && !fresh;
            }
            if (fresh) {
                // A device SDL found lost, or none yet: start afresh, so a
                // server that came (back) is found.
                closeDevice();
                openDevice();
            }
            // Decoded and converted to the device's format here, once.
            std::vector<std::string> missing;
            {
                std::lock_guard stateLock(state);
                if (device == Device::Open)
                    for (const std::string& f : files)
                        if (!chunks.count(f))
                            missing.push_back(f);
            }
            for (const std::string& f : missing) {
                auto samples = decodeWav(f);
                std::lock_guard stateLock(state);
                chunks.emplace(f, std::move(samples));   // null: the file cannot be played
            }
            std::lock_guard stateLock(state);
            if (device == Device::Open && !pending.empty() && Clock::now() - pendingSince < kStillWanted) {
                auto it = chunks.find(pending);
                if (it != chunks.end() && it->second)
                    playNow(pending, *it->second);
            }
            pending.clear();
        }
        lock.lock();
        working = false;
    }
    // SDL keeps data of its own per thread (its last error, say), freed only
    // for threads it started itself.
    lock.unlock();
    if (sdl::TLSCleanup)   // SDL was loaded, by this thread
        sdl::TLSCleanup();
    lock.lock();
    finished = true;
    lock.unlock();
    wake.notify_all();
}

SoundPlayer::SoundPlayer() : shared_(std::make_shared<Shared>())
{
    std::thread([shared = shared_] { shared->run(); }).detach();
}

SoundPlayer::~SoundPlayer()
{
    std::unique_lock lock(shared_->state);
    shared_->stop = true;
    shared_->wake.notify_all();
    if (!shared_->wake.wait_for(lock, kEndWait, [&] { return shared_->finished; }))
        return;   // still waiting on the audio server: the process's end ends it
    lock.unlock();
    std::lock_guard sdlLock(shared_->sdl);
    shared_->closeDevice();
}

void SoundPlayer::load(const std::string& path)
{
    std::lock_guard lock(shared_->state);
    if (std::find(shared_->files.begin(), shared_->files.end(), path) == shared_->files.end())
        shared_->files.push_back(path);
    // The first file opens the device, a moment later.
    if (shared_->files.size() == 1 && shared_->device == Shared::Device::Closed) {
        shared_->openWanted = true;
        shared_->openAfter = Clock::now() + kFirstOpenAfter;
    }
    shared_->wake.notify_all();
}

void SoundPlayer::play(const std::string& path)
{
    Shared& s = *shared_;
    std::unique_lock sdlLock(s.sdl, std::try_to_lock);
    std::unique_lock lock(s.state);
    const bool known = std::find(s.files.begin(), s.files.end(), path) != s.files.end();
    const auto chunk = s.chunks.find(path);
    const bool open = sdlLock && s.device == Shared::Device::Open;
    if (open && deviceLost())
        s.lost = true;
    if (open && !s.lost && (chunk != s.chunks.end() || !known)) {
        // Cut off whatever still plays, also when the new sound cannot play.
        if (chunk != s.chunks.end() && chunk->second)
            s.playNow(path, *chunk->second);
        else
            s.silence();
        return;
    }
    if (open)
        s.silence();
    // No device (none yet, or SDL lost it): this sound opens it again. (The
    // sound thread, busy opening or decoding, keeps a device that is fine.)
    if (!open || s.lost)
        s.openWanted = true;
    if (known) {
        s.pending = path;
        s.pendingSince = Clock::now();
    }
    s.wake.notify_all();
}

bool SoundPlayer::deviceOpen() const
{
    std::lock_guard lock(shared_->state);
    return shared_->device == Shared::Device::Open;
}

bool SoundPlayer::isLoaded(const std::string& path) const
{
    std::lock_guard lock(shared_->state);
    auto it = shared_->chunks.find(path);
    return it != shared_->chunks.end() && it->second;
}

std::string SoundPlayer::playing() const
{
    std::lock_guard sdlLock(shared_->sdl);
    std::lock_guard lock(shared_->state);
    Shared& s = *shared_;
    if (s.device != Shared::Device::Open)
        return {};
    sdl::LockAudioDevice(s.output);
    const bool playing = s.current && s.position < s.current->size();
    sdl::UnlockAudioDevice(s.output);
    return playing ? s.lastPlayed : std::string();
}

bool SoundPlayer::idle() const
{
    std::lock_guard lock(shared_->state);
    return !shared_->working && !shared_->workToDo();
}
