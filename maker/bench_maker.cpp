// Benchmark of the puzzle maker: for every cut style, the time to make the
// 208-piece puzzle from a 1280 x 800 photo, and the sizes of the files made.
// Not run by the tests.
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

#include "maker/maker.h"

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
    std::printf("photo %s: %d x %d, %d runs each\n", photo.filename().c_str(), image.width(), image.height(), runs);

    std::string tmpl = (fs::temp_directory_path() / "bench-maker-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        return 1;
    const fs::path data = tmpl;

    for (const CutStyle* style : cutStyles()) {
        std::vector<double> cutOnly, inMemory, whole, counts, preview;
        MadePuzzle made;
        for (int run = 0; run < runs; ++run) {
            const auto c0 = Clock::now();
            const std::vector<int> offered = pieceCounts(*style, image.size());
            const auto c1 = Clock::now();
            const Cut shown = cutFor(*style, image.size(), offered.back(), 6208);
            const auto c2 = Clock::now();
            counts.push_back(ms(c0, c1));
            preview.push_back(ms(c1, c2));
            const auto t0 = Clock::now();
            Random random(6208);
            const Layout layout = style->plan(image.size(), 208);
            const Cut cut = rasterise(layout, style->cut(layout, random));
            const auto t1 = Clock::now();
            const Puzzle puzzle = buildPuzzle({image, style, 208, 6208, "Prova"});
            const auto t2 = Clock::now();
            made = makePuzzle({photo, "Prova", 208, 6208, data, "", 1, std::string(style->key)});
            const auto t3 = Clock::now();
            cutOnly.push_back(ms(t0, t1));
            inMemory.push_back(ms(t1, t2));
            whole.push_back(ms(t2, t3));
        }
        std::printf("\n%s: layout %d x %d, %d pieces, picture %d x %d\n", std::string(style->key).c_str(),
                    made.layout.cols, made.layout.rows, made.layout.count, made.layout.picture.width(),
                    made.layout.picture.height());
        std::printf("  pieceCounts (the counts the dialog offers):  median %4.0f ms, best %4.0f ms\n", median(counts),
                    *std::min_element(counts.begin(), counts.end()));
        std::printf("  cutFor, the most pieces (dialog's preview):  median %4.0f ms, best %4.0f ms\n", median(preview),
                    *std::min_element(preview.begin(), preview.end()));
        std::printf("  plan + cut + rasterise:                      median %4.0f ms, best %4.0f ms\n", median(cutOnly),
                    *std::min_element(cutOnly.begin(), cutOnly.end()));
        std::printf("  buildPuzzle (cut, quantise, encode):         median %4.0f ms, best %4.0f ms\n", median(inMemory),
                    *std::min_element(inMemory.begin(), inMemory.end()));
        std::printf("  puzzle-maker make (read photo, make, write): median %4.0f ms, best %4.0f ms\n", median(whole),
                    *std::min_element(whole.begin(), whole.end()));

        const Puzzle puzzle = buildPuzzle({image, style, 208, 6208, "Prova"});
        size_t largest = 0;
        int widest = 0, tallest = 0;
        for (size_t i = 0; i < puzzle.pieces.size(); ++i) {
            largest = std::max(largest, puzzle.pieces[i].size());
            widest = std::max(widest, puzzle.cut.bounds[i].width());
            tallest = std::max(tallest, puzzle.cut.bounds[i].height());
        }
        auto size = [&](const fs::path& p) { return (unsigned long long)fs::file_size(p); };
        std::printf("  %-26s %8llu bytes (preview %zu, pieces %.0f on average, largest %zu)\n", made.bundle.c_str(),
                    size(data / made.bundle), puzzle.preview.size(),
                    double(size(data / made.bundle) - puzzle.preview.size()) / puzzle.pieces.size(), largest);
        std::printf("  %-26s %8llu bytes\n", made.description.c_str(), size(data / made.description));
        std::printf("  %-26s %8llu bytes\n", made.solution.c_str(), size(data / made.solution));
        std::printf("  %-26s %8llu bytes\n", ("maschere/" + made.outline).c_str(), size(data / "maschere" / made.outline));
        std::printf("  largest piece picture: %d x %d px\n", widest, tallest);
    }
    fs::remove_all(data);
    return 0;
}
