#pragma once
#include <array>
#include <cstdint>
#include <future>
#include <random>
#include <string>

#include "platform/data_place.h"
#include "platform/platform.h"
#include "platform/progress_store.h"
#include "ui/qt/sound_player.h"

// The real outside world, through Qt. Made before the QApplication, so that
// the window's pictures are decoded while Qt starts; used after it.
class QtPlatform : public Platform {
public:
    QtPlatform();

    std::string programFolder() override;
    // Where the game's files live, decided as programFolder() decides it but
    // without setting up the data folder's layers: a start that only hands
    // its photo to the player's running game never looks there.
    DataPlace dataPlace() const;
    double twipsPerPixelX() override;
    double twipsPerPixelY() override;
    double screenWidthTwips() override;
    double screenHeightTwips() override;
    double secondsSinceMidnight() override;
    void randomize(double seed) override;
    double rnd() override;
    void startWaitingProgram(const std::string& path) override;
    void loadSound(const std::string& path) override;
    void playSound(const std::string& path) override;
    QImage decodePicture(const std::string& path) override;
    QImage windowPicture(WindowPicture which) override;
    std::string windowStateFile() override;
    // Installed, in the player's runtime folder, or a private file in the
    // system's temporary folder: never the player's data folder, which may be
    // full or read-only while every puzzle can still be played.
    std::string scratchPictureFile() override;
    ~QtPlatform() override;
    // The player's state folder (platform/window_place.h); "" when none can be told.
    std::string stateFolder() const;
    // The records are written by a thread of their own, so no frame waits for a disk.
    std::string progressFolder() override;
    void storeProgress(const std::filesystem::path& file, std::optional<std::string> bytes, bool soon) override;
    void settleProgress() override;
    // The player's runtime folder when the game may keep its socket there; "" otherwise.
    std::string runtimeFolder() const;
    void endProgram() override;
    void reportFatalError(const std::string& message) override;
    // The display is gone (the program is leaving without it): a failure is
    // reported on standard error, where a message box can no longer show.
    void displayGone() { displayGone_ = true; }

    SoundPlayer& sounds() { return sounds_; }

private:
    SoundPlayer sounds_;
    // The window's pictures, decoded on worker threads from construction
    // on, while Qt starts and the program makes its window: each is asked
    // for once.
    std::array<std::future<QImage>, 4> windowPictures_;
    std::mt19937_64 random_;
    std::string folder_;   // decided at the first call
    bool installed_ = false;
    std::string scratch_;   // the scratch picture, once chosen
    bool ownScratch_ = false;   // made by this process in the temporary folder: removed at the end
    std::string progressFolder_;
    ProgressWriter progress_;
    bool displayGone_ = false;
};
