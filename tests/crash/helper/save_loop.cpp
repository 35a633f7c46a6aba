// The crash test's helper: save_loop <program folder> <generation>.
// Starts the game on the data folder as the program does (the load reads the
// saved layout), says "ready" on its output, then saves generation after
// generation of the layout until it is killed.

#include <QImage>
#include <QImageReader>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/errors.h"
#include "generation.h"
#include "handlers.h"

namespace {

// The outside world of a game without a window.
class HeadlessPlatform : public Platform {
public:
    explicit HeadlessPlatform(std::string folder) : folder_(std::move(folder)) {}
    std::string programFolder() override { return folder_; }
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
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: save_loop <program folder/> <generation>\n");
        return 2;
    }
    HeadlessPlatform platform(argv[1]);
    Game g(platform);
    try {
        Form_Activate(g);
    } catch (const GameError& e) {
        std::printf("error: %s\n", e.what());
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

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
