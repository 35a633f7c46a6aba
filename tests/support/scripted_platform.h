#pragma once
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"

// A Platform for tests: a temporary program folder, a fixed screen, a fixed
// list of random draws, and a record of everything asked of the outside.
class ScriptedPlatform : public Platform {
public:
    // Creates a fresh temporary program folder (removed on destruction).
    ScriptedPlatform();
    ~ScriptedPlatform() override;

    std::string programFolder() override { return folder_.string() + "/"; }
    double twipsPerPixelX() override { return tppX; }
    double twipsPerPixelY() override { return tppY; }
    double screenWidthTwips() override { return screenWidth; }
    double screenHeightTwips() override { return screenHeight; }
    double secondsSinceMidnight() override { return clock; }
    void randomize(double seed) override { seeds.push_back(seed); }
    double rnd() override;   // the next scripted draw; 0 when none is left
    void startWaitingProgram(const std::string& path) override;
    void loadSound(const std::string& path) override { loadedSounds.push_back(path); }
    void playSound(const std::string& path) override { sounds.push_back(path); }
    QImage decodePicture(const std::string& path) override;   // real decoding with QImage
    QImage windowPicture(WindowPicture which) override;         // blank pictures of the right size
    std::string windowStateFile() override { return windowState; }
    std::string progressFolder() override { return progress; }
    void endProgram() override { ended = true; }
    void reportFatalError(const std::string& message) override { fatalMessages.push_back(message); }

    // The program folder and its data folder picture/ (created empty).
    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path data() const { return folder_ / "picture"; }

    // Settings of the scripted outside world.
    double tppX = 15, tppY = 15;                 // a 96-dpi screen
    double screenWidth = 1920 * 15, screenHeight = 1080 * 15;
    double clock = 43200;                        // noon
    std::deque<double> draws;                    // random numbers handed out by rnd()
    bool waitingProgramFails = false;
    std::string windowState;                     // where the window is remembered; "" for nowhere
    std::string progress;                        // where progress is kept; "" keeps none

    // What the game asked for.
    std::vector<double> seeds;
    std::vector<std::string> waitingProgramStarts;
    std::vector<std::string> loadedSounds;
    std::vector<std::string> sounds;
    std::vector<std::string> decoded;
    std::vector<std::string> fatalMessages;
    bool ended = false;

private:
    std::filesystem::path folder_;
};

// The build folder (holds the shipped data folder picture/ once built).
std::filesystem::path buildFolder();
// The source folder of the project.
std::filesystem::path sourceFolder();
