/*
 * Builds the Game once on the scripted platform and copies its form right away as the design
 * state. fresh restores that form with an empty GameState and clears the platform's records for
 * each input. The helpers write inputs byte for byte and make one-colour GIF fixtures.
 */
#include "fuzz_world.h"

#include <QColor>
#include <QImage>
#include <fstream>

#include "maker/gif_writer.h"

namespace fs = std::filesystem;

FuzzWorld::FuzzWorld() : game_(std::make_unique<Game>(platform)), designForm_(game_->form) {}

Game& FuzzWorld::fresh()
{
    game_->state = GameState{};
    game_->form = designForm_;
    // The records grow with every input otherwise, and a long run would
    // end on the memory limit.
    platform.draws.clear();
    platform.seeds.clear();
    platform.waitingProgramStarts.clear();
    platform.sounds.clear();
    platform.decoded.clear();
    platform.fatalMessages.clear();
    platform.ended = false;
    return *game_;
}

void writeFileBytes(const fs::path& p, std::string_view bytes)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    // Checked after close, so a failed flush aborts too.
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", p.c_str());
        std::abort();
    }
}

std::string smallGif(int width, int height, unsigned rgb)
{
    QImage img(width, height, QImage::Format_ARGB32);
    img.fill(QColor::fromRgb(rgb));
    return encodeGif(img);
}
