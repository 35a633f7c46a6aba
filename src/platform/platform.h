#pragma once
#include <QImage>
#include <filesystem>
#include <optional>
#include <string>

// The pictures the window carries with it (built into the program).
enum class WindowPicture {
    Outline,       // 672 x 506, a blue outline grid of 14 x 11 interlocking pieces
    Sample,        // 250 x 183, a sample photograph
    Instructions,  // 568 x 450, the instructions in Italian
    Banner,        // the maker's banner, stretched into its control
};

// Each one's size as the program carries it (a blank stand-in has it too).
inline QSize windowPictureSize(WindowPicture which)
{
    switch (which) {
    case WindowPicture::Outline: return {672, 506};
    case WindowPicture::Sample: return {250, 183};
    case WindowPicture::Instructions: return {568, 450};
    case WindowPicture::Banner: break;
    }
    return {1791, 369};
}

// The one seam between the game and the outside world. The real one is Qt;
// tests use a scripted one.
class Platform {
public:
    virtual ~Platform() = default;

    // The program's own folder, ending in '/'.
    virtual std::string programFolder() = 0;

    // The screen: twips per pixel (1440 / logical dots per inch) and its size in twips.
    virtual double twipsPerPixelX() = 0;
    virtual double twipsPerPixelY() = 0;
    virtual double screenWidthTwips() = 0;
    virtual double screenHeightTwips() = 0;

    // Seconds since midnight, and a uniform [0, 1) generator seeded from it once.
    virtual double secondsSinceMidnight() = 0;
    virtual void randomize(double seed) = 0;
    virtual double rnd() = 0;

    // Starts the waiting program detached, never waiting for it. Throws
    // GameError naming the program when it cannot be started.
    virtual void startWaitingProgram(const std::string& path) = 0;

    // Makes a WAV file ready for playSound: the audio device is opened and the
    // file decoded ahead of any sound (it may be in the background, a moment
    // later), so that nothing between a click and its sound reads a file or
    // waits for the audio server. Never fails: a missing or broken
    // file, or no audio device, leaves that sound silent.
    virtual void loadSound(const std::string& path) = 0;

    // Plays a WAV file asynchronously, cutting off a sound still playing.
    // Never fails: a file not loaded, or no audio device, stays silent.
    virtual void playSound(const std::string& path) = 0;

    // Decodes a picture file by its content. Throws GameError naming the
    // file when it cannot be read or decoded.
    virtual QImage decodePicture(const std::string& path) = 0;

    // The file in which the window remembers the player's last window size
    // and whether it was maximised; empty when nothing is remembered.
    virtual std::string windowStateFile() { return {}; }

    // The file through which the load decodes each picture of a bundle (the
    // scratch picture FileTemp.gif); empty: FileTemp.gif in the data folder.
    virtual std::string scratchPictureFile() { return {}; }

    // The folder of the player's progress on each puzzle (one record a
    // puzzle); "" keeps no progress.
    virtual std::string progressFolder() { return {}; }

    // Writes a progress record whole and atomically, or removes it (no
    // bytes), making its folder when first needed. With `soon` it may be
    // written off the event loop a moment later, a later store of the same
    // file replacing one still waiting; otherwise it is on disk when this
    // returns, after every earlier store. A record that cannot be written
    // never stops the game: the one before stays whole.
    virtual void storeProgress(const std::filesystem::path& file, std::optional<std::string> bytes, bool soon);
    // Returns once every record stored so far is on disk.
    virtual void settleProgress() {}

    // One of the pictures the window carries.
    virtual QImage windowPicture(WindowPicture which) = 0;

    // Ends the program at once with exit status 0 (after the layout was saved).
    virtual void endProgram() = 0;

    // Shows the one Italian message of a failure that ends the program.
    virtual void reportFatalError(const std::string& message) = 0;
};
