// Benchmark of the puzzle maker: the time to make the 208-piece puzzle from a
// 1280 x 800 photo, and the sizes of the files made. Not run by the tests.
// Usage: bench_maker [PHOTO] [RUNS]
#include <QCoreApplication>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "maker/puzzle.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}   // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const fs::path photo = argc > 1 ? fs::path(argv[1]) : fs::path(PUZZLE_SOURCE_DIR) / "assets/photos/evening-glow.jpg";
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    const QImage image = readPhoto(photo);
    std::printf("photo %s: %d x %d\n", photo.filename().c_str(), image.width(), image.height());

    std::string tmpl = (fs::temp_directory_path() / "bench-maker-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        return 1;
    const fs::path data = tmpl;

    std::vector<double> inMemory, whole;
    MadePuzzle made;
    for (int run = 0; run < runs; ++run) {
        const auto t0 = Clock::now();
        const PuzzleData puzzle = buildPuzzle(image, 208, 6208);
        const auto t1 = Clock::now();
        made = makePuzzle({photo, "Prova", 208, 6208, data, "", 1});
        const auto t2 = Clock::now();
        inMemory.push_back(ms(t0, t1));
        whole.push_back(ms(t1, t2));
    }
    std::printf("grid %d x %d = %d pieces, picture %d x %d\n", made.grid.cols, made.grid.rows, made.grid.count(),
                made.grid.picture.width(), made.grid.picture.height());
    std::printf("cut + quantise + encode (in memory): median %.0f ms, best %.0f ms over %d runs\n", median(inMemory),
                *std::min_element(inMemory.begin(), inMemory.end()), runs);
    std::printf("puzzle-maker make (read photo, make, write files): median %.0f ms, best %.0f ms\n", median(whole),
                *std::min_element(whole.begin(), whole.end()));

    const PuzzleData puzzle = buildPuzzle(image, 208, 6208);
    size_t largest = 0;
    int widest = 0, tallest = 0;
    for (size_t i = 0; i < puzzle.pieces.size(); ++i) {
        largest = std::max(largest, puzzle.pieces[i].size());
        widest = std::max(widest, puzzle.cut.bounds[i].width());
        tallest = std::max(tallest, puzzle.cut.bounds[i].height());
    }
    auto size = [&](const fs::path& p) { return (unsigned long long)fs::file_size(p); };
    std::printf("files:\n");
    std::printf("  %-26s %8llu bytes (preview %zu, pieces %.0f on average, largest %zu)\n", made.bundle.c_str(),
                size(data / made.bundle), puzzle.preview.size(),
                double(size(data / made.bundle) - puzzle.preview.size()) / puzzle.pieces.size(), largest);
    std::printf("  %-26s %8llu bytes\n", made.description.c_str(), size(data / made.description));
    std::printf("  %-26s %8llu bytes\n", made.solution.c_str(), size(data / made.solution));
    std::printf("  %-26s %8llu bytes\n", ("maschere/" + made.outline).c_str(), size(data / "maschere" / made.outline));
    std::printf("largest piece picture: %d x %d px\n", widest, tallest);
    fs::remove_all(data);
    return 0;
}
