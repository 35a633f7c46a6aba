// The crash test's helper: save_loop <program folder> <generation> [<progress folder>].
// Starts the game on the data folder as the program does (the load reads the
// saved layout), says "ready" on its output, then saves generation after
// generation of the layout until it is killed. Given a progress folder, it
// records the progress on puzzle 1 instead, generation after generation, as
// the game does while the player plays (off the event loop).

#include <QImage>
#include <QImageReader>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "common/errors.h"
#include "game/progress.h"
#include "generation.h"
#include "handlers.h"
#include "platform/progress_store.h"

namespace {

// The outside world of a game without a window.
class HeadlessPlatform : public Platform {
public:
    HeadlessPlatform(std::string folder, std::string progress)
        : folder_(std::move(folder)), progress_(std::move(progress))
    {
    }
    std::string programFolder() override { return folder_; }
    std::string progressFolder() override { return progress_; }
    void storeProgress(const std::filesystem::path& file, std::optional<std::string> bytes, bool soon) override
    {
        writer_.store(file, std::move(bytes), soon);
    }
    double twipsPerPixelX() override { return 15; }
    double twipsPerPixelY() override { return 15; }
    double screenWidthTwips() override { return 1920 * 15; }
    double screenHeightTwips() override { return 1080 * 15; }
    double secondsSinceMidnight() override { return 0; }
    void randomize(double) override {}
    double rnd() override { return 0.5; }
    void startWaitingProgram(const std::string&) override {}
    void loadSound(const std::string&) override {}
    void playSound(const std::string&) override {}
    QImage decodePicture(const std::string& path) override
    {
        QImageReader reader(QString::fromStdString(path));
        reader.setDecideFormatFromContent(true);
        QImage img = reader.read();
        if (img.isNull())
            fail(path, "l'immagine non si può leggere.");
        return img;
    }
    QImage windowPicture(WindowPicture) override
    {
        QImage img(60, 60, QImage::Format_RGB32);
        img.fill(Qt::white);
        return img;
    }
    void endProgram() override { std::exit(0); }
    void reportFatalError(const std::string& message) override { std::fprintf(stderr, "%s\n", message.c_str()); }

private:
    std::string folder_;
    std::string progress_;
    ProgressWriter writer_;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: save_loop <program folder/> <generation> [<progress folder>]\n");
        return 2;
    }
    const bool progress = argc == 4;
    HeadlessPlatform platform(argv[1], progress ? argv[3] : "");
    Game g(platform);
    try {
        Form_Activate(g);
    } catch (const GameError& e) {
        std::printf("error: %s\n", e.what());
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    if (progress) {
        // Puzzle 1's generations only (the even ones): one record, ever newer.
        for (uint64_t k = std::strtoull(argv[2], nullptr, 10) + 2;; k += 2) {
            const Generation next = generation(k);
            for (int i = 0; i < next.count; ++i)
                g.form.Image1[i].move(float(next.positions[size_t(i)].second), float(next.positions[size_t(i)].first));
            recordProgress(g, true);
            // Far faster than a player still, yet slow enough that the
            // generations never run past what their positions can tell.
            usleep(1000);
        }
    }
    for (uint64_t k = std::strtoull(argv[2], nullptr, 10) + 1;; ++k) {
        const Generation next = generation(k);
        g.state.currentPuzzle = next.key;
        g.state.pieceCount = int16_t(next.count);
        g.state.savedLayoutFlag = "SI";
        for (int i = 0; i < next.count; ++i)
            g.form.Image1[i].move(float(next.positions[size_t(i)].second), float(next.positions[size_t(i)].first));
        writeSavedLayout(g);
    }
}
