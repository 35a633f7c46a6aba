#include "ui/qt/sound_player.h"

#include <SDL.h>
#include <SDL_mixer.h>

namespace {

// CD rate, 16-bit stereo: what every server and card takes without fuss.
// SDL keeps about one mixing period queued on the server: the period is both
// how late a sound may start and how late SDL's mixer thread may be before
// a sound breaks up. 1024 frames (23 ms) start a sound 15 to 40 ms after
// the call; 2048 doubled that and, on a machine overloaded by other work,
// broke sounds up about as often.
constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int kPeriodFrames = 1024;
constexpr int kChannel = 0;   // the only one

} // namespace

SoundPlayer::SoundPlayer() = default;

SoundPlayer::~SoundPlayer()
{
    if (device_ != Device::Open)
        return;
    Mix_HaltChannel(-1);
    for (auto& [path, chunk] : chunks_)
        Mix_FreeChunk(chunk);
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SoundPlayer::openDevice()
{
    device_ = Device::Unavailable;
    // SDL must not take SIGINT and SIGTERM from Qt: they would become SDL
    // quit events nobody reads, and the game could no longer be ended so.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // How the sound server lists the game, and the volume class it gets.
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Puzzle");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "Suoni del puzzle");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_ROLE, "game");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return;
    if (Mix_OpenAudio(kRate, AUDIO_S16SYS, kChannels, kPeriodFrames) != 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    Mix_AllocateChannels(1);
    device_ = Device::Open;
}

void SoundPlayer::load(const std::string& path)
{
    if (device_ == Device::NotTried)
        openDevice();
    if (device_ != Device::Open || chunks_.count(path))
        return;
    // Decoded and converted to the device's format here, once.
    if (Mix_Chunk* chunk = Mix_LoadWAV(path.c_str()))
        chunks_.emplace(path, chunk);
}

void SoundPlayer::play(const std::string& path)
{
    if (device_ != Device::Open)
        return;
    // Cut off whatever still plays, also when the new sound cannot play.
    Mix_HaltChannel(kChannel);
    auto it = chunks_.find(path);
    if (it != chunks_.end())
        Mix_PlayChannel(kChannel, it->second, 0);
}

std::string SoundPlayer::playing() const
{
    if (device_ != Device::Open || !Mix_Playing(kChannel))
        return {};
    const Mix_Chunk* now = Mix_GetChunk(kChannel);
    for (const auto& [path, chunk] : chunks_)
        if (chunk == now)
            return path;
    return {};
}
