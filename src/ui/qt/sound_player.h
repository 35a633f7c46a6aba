#pragma once
#include <memory>
#include <string>

// The game's short sounds through SDL's audio device (SDL, a library made for
// games' sound and input; its mixer library would bring decoders and a MIDI
// synthesiser the game never uses, and their load time at every start).
// The audio device is opened and each file decoded ahead of use, on a sound
// thread of its own: opening a device can wait a long time on an audio
// server that does not answer, and the game never waits for it. The first
// open waits a moment, so that it does not take the processor from the
// game's first frame. Playing
// hands samples already in memory to SDL's own audio thread: the call
// returns at once, never touches a file or the audio server, and the sound
// plays whole, also on a busy machine (that thread runs at real-time
// priority where the system allows it). One sound at a time, so a new sound
// cuts off the one still playing. No
// audio device, or a file that is missing or cannot be decoded, leaves the
// game silent, never an error or a wait.
//
// A device that is lost (the audio server went away), or that could not be
// opened (no server yet), is opened again by the next sound, on the sound
// thread; that sound plays as soon as the device is there, unless that takes
// longer than a moment.
class SoundPlayer {
public:
    SoundPlayer();
    ~SoundPlayer();
    SoundPlayer(const SoundPlayer&) = delete;
    SoundPlayer& operator=(const SoundPlayer&) = delete;

    // Asks for a WAV file to be decoded for play(), opening the audio device
    // on the first call. Loading a file again keeps what was decoded.
    void load(const std::string& path);
    // Plays a loaded file; one never loaded (or that failed to load) is silent.
    void play(const std::string& path);

    bool deviceOpen() const;
    bool isLoaded(const std::string& path) const;
    // The loaded file the device plays now, "" when none.
    std::string playing() const;
    // Whether the sound thread has done all it was asked to.
    bool idle() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};
