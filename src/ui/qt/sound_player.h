#pragma once
#include <map>
#include <string>

struct Mix_Chunk;

// The game's short sounds through SDL_mixer, a library made for game sounds.
// The audio device is opened once and each file decoded once, ahead of use
// (load), so playing hands samples already in memory to SDL's own audio
// thread: the call returns at once, never touches a file or the audio
// server, and the sound plays whole. One mixing channel, so a new sound cuts
// off the one still playing. No audio device, or a file that is missing or
// cannot be decoded, leaves the game silent, never an error or a wait.
class SoundPlayer {
public:
    SoundPlayer();
    ~SoundPlayer();
    SoundPlayer(const SoundPlayer&) = delete;
    SoundPlayer& operator=(const SoundPlayer&) = delete;

    // Decodes a WAV file for play(), opening the audio device on the first
    // call. Loading a file again keeps what was decoded.
    void load(const std::string& path);
    // Plays a loaded file; one never loaded (or that failed to load) is silent.
    void play(const std::string& path);

    bool deviceOpen() const { return device_ == Device::Open; }
    bool isLoaded(const std::string& path) const { return chunks_.count(path) > 0; }
    // The loaded file the channel plays now, "" when none.
    std::string playing() const;

private:
    enum class Device { NotTried, Open, Unavailable };
    void openDevice();

    Device device_ = Device::NotTried;
    std::map<std::string, Mix_Chunk*> chunks_;
};
