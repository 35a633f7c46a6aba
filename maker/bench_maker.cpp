// Benchmark of the puzzle maker: for every cut style, the time to make the
// 208-piece puzzle from a photo and the sizes of the files made; then the
// forms the companions for drawing at up to 3x could take, side by side
// (file size, time to load, time to draw every piece at 2x and 3x, memory).
// Not run by the tests.
// Usage: bench_maker [PHOTO] [RUNS]
#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "maker/maker.h"
#include "catalogue/sharp_scale.h"
#include "maker/sharp.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Milliseconds from a to b as a double, so times below one millisecond still show their fraction.
double ms(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Takes the vector by value, so sorting leaves the caller's order alone. An even count gives the
// upper middle: {1, 2, 3, 9} has index 2, so 3. Every caller passes at least one time, because
// main raises runs to at least 1.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The whole file as raw bytes; a file that cannot be opened gives an empty string.
std::string fileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs f `runs` times and returns the median wall time; anything f stores in captured variables is
// what the last run left.
template <typename F>
double medianMs(int runs, F&& f)
{
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        const auto t0 = Clock::now();
        f();
        times.push_back(ms(t0, Clock::now()));
    }
    return median(times);
}

// Encodes into memory through a QBuffer, so no file is touched; a quality of -1 leaves the
// writer's default. Throws when the format cannot be written.
std::string encoded(const QImage& img, const char* format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.setOptimizedWrite(true);
    if (!writer.write(img))
        throw std::runtime_error(std::string("cannot write ") + format);
    return std::string(bytes.constData(), size_t(bytes.size()));
}

// The format is recognised from the bytes themselves; bytes that do not decode give a null image.
QImage decoded(const std::string& bytes)
{
    return QImage::fromData(QByteArray(bytes.data(), qsizetype(bytes.size())));
}

// Peak signal-to-noise ratio of `a` against `b`, over the three colours.
double psnr(const QImage& a, const QImage& b)
{
    // Both pictures must have the same size, because pixels of `a` index into `b`.
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)})
                sum += d * d;
        }
    // Mean squared error per channel sample; for example, an mse of 6.5 gives 10·log10(65025 /
    // 6.5) ≈ 40 dB. Identical pictures give an mse of 0 and an infinite ratio.
    const double mse = sum / (3.0 * a.width() * a.height());
    return 10 * std::log10(255.0 * 255.0 / mse);
}

// Memory the decoded pixels hold, not the size of any encoded file.
size_t bytesOf(const QImage& img)
{
    return size_t(img.sizeInBytes());
}

// The companion forms measured on one puzzle: the 208-piece classic cut of
// the photo, written into `data` as puzzle 1.
void compareCompanionForms(const QImage& photo, const fs::path& data, int runs)
{
    // Uses the same seed and title as the runs in main, so the puzzle matches what was timed
    // there.
    const Puzzle puzzle = buildPuzzle({photo, nullptr, 208, 6208, "Prova"});
    const MadePuzzle made = writePuzzle(puzzle, data, 1);
    // The companion picture before encoding, in RGB32, so the decoded JPEG (also converted to
    // RGB32) is compared pixel for pixel against what was encoded.
    const QImage sharp = photo.scaled(puzzle.sharpSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_RGB32);
    std::printf("\nCompanions of the 208-piece classic puzzle: picture %d x %d, companion picture %d x %d\n",
                puzzle.layout.picture.width(), puzzle.layout.picture.height(), sharp.width(), sharp.height());

    std::printf("\n  The photo at 3x as a JPEG (4:2:0, optimised), against the picture before encoding:\n");
    std::printf("  %-10s %10s %10s %10s %9s\n", "quality", "bytes", "encode ms", "decode ms", "PSNR dB");
    // Encode and decode are timed separately; the decode runs on the bytes of the last encode run.
    for (int quality : {75, 85, 90, 95}) {
        std::string jpeg;
        const double encode = medianMs(runs, [&] { jpeg = encoded(sharp, "JPEG", quality); });
        QImage back;
        const double decode = medianMs(runs, [&] { back = decoded(jpeg); });
        std::printf("  %-10d %10zu %10.1f %10.1f %9.2f\n", quality, jpeg.size(), encode, decode,
                    psnr(back.convertToFormat(QImage::Format_RGB32), sharp));
    }

    // The outlines: the binary cut file as written, against the same points
    // as text (two decimals, one "x y" per line, a blank line between pieces).
    const std::string cut = fileBytes(data / made.sharpCut);
    // Counts points across all outlines and builds the text form: one "x y" line per point, and an
    // empty line after each piece.
    size_t points = 0;
    std::string text;
    char buf[64];
    for (const Outline& o : puzzle.outlines()) {
        points += o.size();
        for (const QPointF& p : o) {
            std::snprintf(buf, sizeof buf, "%.2f %.2f\n", p.x(), p.y());
            text += buf;
        }
        text += "\n";
    }
    // Only the parse time is kept; the parsed outlines are thrown away.
    const double readText = medianMs(runs, [&] {
        // Starts with one outline, and every empty line opens a new one, so the result holds one
        // empty outline more than there are pieces.
        std::vector<Outline> back(1);
        const char* at = text.c_str();
        while (*at) {
            if (*at == '\n') {
                back.emplace_back();
                ++at;
                continue;
            }
            char* end = nullptr;
            const double x = std::strtod(at, &end);
            const double y = std::strtod(end, &end);
            back.back().emplace_back(x, y);
            // Skips the newline after y; the next character is then either the next point or the
            // empty line that ends the piece.
            at = end + 1;
        }
    });
    std::printf("\n  The outlines, %zu points of %d pieces:\n", points, puzzle.layout.count);
    std::printf("  binary (%s, 16-bit 64ths of a pixel): %zu bytes\n", made.sharpCut.c_str(), cut.size());
    std::printf("  as text with two decimals: %zu bytes, parsed in %.2f ms\n", text.size(), readText);

    // Reading the companion as the game will (both files, every check, the
    // picture decoded), then drawing every piece and the outline per scale.
    std::shared_ptr<const SharpPuzzle> read;
    // The outcome of the last run is kept and checked next.
    const double readMs = medianMs(runs, [&] { read = readSharpPuzzle(data, made.description).puzzle; });
    if (!read)
        throw std::runtime_error("the companion does not read back");
    std::printf("\n  JPEG + binary outlines (the form chosen): %zu + %zu bytes\n", fileBytes(data / made.sharpPicture).size(),
                cut.size());
    std::printf("  reading both (checks, decoding): %.1f ms; the decoded picture holds %.1f MB\n", readMs,
                bytesOf(read->sharpPicture()) / 1e6);
    // Each run builds a fresh SharpScale, and held is reset at the start of each run, so the total
    // printed is one run's piece memory.
    for (double scale : {1.0, 2.0, 3.0}) {
        size_t held = 0;
        const double render = medianMs(runs, [&] {
            held = 0;
            const SharpScale pictures(read, scale);
            for (int i = 0; i < read->count(); ++i)
                held += bytesOf(pictures.piece(i));
        });
        // Multiplying by zero leaves held as the pieces made it while still drawing the outline.
        // The outline memory printed is computed, not measured: four bytes per board pixel at that
        // scale.
        const double outline = medianMs(runs, [&] { held += 0 * bytesOf(SharpScale(read, scale).outline()); });
        std::printf("  at %.0fx: 208 pieces drawn in %.1f ms (%.1f MB), the outline in %.1f ms (%.1f MB)\n", scale, render,
                    held / 1e6, outline, kBoardWidth * kBoardHeight * scale * scale * 4 / 1e6);
    }

    // The other form: every piece ready-made at 3x, PNG or WebP, brought to
    // 2x by scaling each piece.
    const SharpScale three(read, 3);
    // Pieces are drawn at 3x once and shared by both encoded forms.
    std::vector<QImage> pieces;
    for (int i = 0; i < read->count(); ++i)
        pieces.push_back(three.piece(i));
    // PNG keeps the writer's default quality (-1); WebP uses quality 90.
    for (const auto& form : {std::pair{"PNG", -1}, {"WEBP", 90}}) {
        const char* format = form.first;   // plain names: lambdas may not capture bindings in clang
        const int quality = form.second;
        std::vector<std::string> files;
        // Encoding 208 pieces is slow, so it runs at most three times.
        const double encode = medianMs(std::min(runs, 3), [&] {
            files.clear();
            for (const QImage& p : pieces)
                files.push_back(encoded(p, format, quality));
        });
        size_t total = 0;
        for (const std::string& f : files)
            total += f.size();
        std::vector<QImage> back(files.size());
        const double decode = medianMs(runs, [&] {
            for (size_t i = 0; i < files.size(); ++i)
                back[i] = decoded(files[i]);
        });
        // Two thirds of the 3x size gives the 2x size: a 300 × 150 piece becomes 200 × 100.
        const double toTwo = medianMs(runs, [&] {
            for (const QImage& p : back)
                (void)p.scaled(p.size() * 2 / 3, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        });
        // The quality note is printed only for a positive quality, so PNG shows none.
        std::printf("  per-piece %s at 3x%s: %zu bytes in all, made in %.0f ms; decoding the 208: %.1f ms, "
                    "then scaling them to 2x: %.1f ms\n",
                    format, quality > 0 ? (" (quality " + std::to_string(quality) + ")").c_str() : "", total, encode,
                    decode, toTwo);
    }
}

}   // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Without arguments, the photo comes from the source tree's assets.
    const fs::path photo = argc > 1 ? fs::path(argv[1]) : fs::path(PUZZLE_SOURCE_DIR) / "assets/photos/evening-glow.jpg";
    // A RUNS argument that is not a number, or is below 1, becomes 1, so median never sees an
    // empty vector.
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    const QImage image = readPhoto(photo);
    std::printf("photo %s: %d x %d, %d runs each\n", photo.filename().c_str(), image.width(), image.height(), runs);

    // mkdtemp replaces the XXXXXX in the string itself, so tmpl then holds the folder it created.
    std::string tmpl = (fs::temp_directory_path() / "bench-maker-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        return 1;
    const fs::path data = tmpl;

    for (const CutStyle* style : cutStyles()) {
        std::vector<double> cutOnly, inMemory, whole, counts, preview;
        MadePuzzle made;
        for (int run = 0; run < runs; ++run) {
            const auto c0 = Clock::now();
            // The dialog's work is timed as well: the counts it offers, then a cut for the largest
            // of them, which is the last in the list.
            const std::vector<int> offered = pieceCounts(*style, image.size());
            const auto c1 = Clock::now();
            const Cut shown = cutFor(*style, image.size(), offered.back(), 6208);
            const auto c2 = Clock::now();
            counts.push_back(ms(c0, c1));
            preview.push_back(ms(c1, c2));
            // Three nested stages are timed per run: plan with cut and rasterise alone,
            // buildPuzzle in memory, and makePuzzle from the photo file to the files written.
            const auto t0 = Clock::now();
            Random random(6208);
            const Layout layout = style->plan(image.size(), 208);
            const Cut cut = rasterise(layout, style->cut(layout, random));
            const auto t1 = Clock::now();
            const Puzzle puzzle = buildPuzzle({image, style, 208, 6208, "Prova"});
            const auto t2 = Clock::now();
            // Every run writes puzzle 1 into the same folder; the result of the last run is
            // printed below.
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

        // Built once more outside the timing, only to measure the encoded pieces and their bounds.
        const Puzzle puzzle = buildPuzzle({image, style, 208, 6208, "Prova"});
        size_t largest = 0;
        int widest = 0, tallest = 0;
        for (size_t i = 0; i < puzzle.pieces.size(); ++i) {
            largest = std::max(largest, puzzle.pieces[i].size());
            widest = std::max(widest, puzzle.cut.bounds[i].width());
            tallest = std::max(tallest, puzzle.cut.bounds[i].height());
        }
        // Average piece size is the bundle minus the preview, shared out over the pieces: a
        // 1,000,000-byte bundle with a 200,000-byte preview and 208 pieces gives about 3846 bytes
        // each.
        auto size = [&](const fs::path& p) { return (unsigned long long)fs::file_size(p); };
        std::printf("  %-26s %8llu bytes (preview %zu, pieces %.0f on average, largest %zu)\n", made.bundle.c_str(),
                    size(data / made.bundle), puzzle.preview.size(),
                    double(size(data / made.bundle) - puzzle.preview.size()) / puzzle.pieces.size(), largest);
        std::printf("  %-26s %8llu bytes\n", made.description.c_str(), size(data / made.description));
        std::printf("  %-26s %8llu bytes\n", made.solution.c_str(), size(data / made.solution));
        std::printf("  %-26s %8llu bytes\n", ("maschere/" + made.outline).c_str(), size(data / "maschere" / made.outline));
        std::printf("  %-26s %8llu bytes\n", made.sharpPicture.c_str(), size(data / made.sharpPicture));
        std::printf("  %-26s %8llu bytes\n", made.sharpCut.c_str(), size(data / made.sharpCut));
        std::printf("  largest piece picture: %d x %d px\n", widest, tallest);
    }
    // A subfolder, so the puzzle 1 written there does not overwrite the one the style loop made.
    const fs::path forms = data / "forms";
    fs::create_directories(forms);
    compareCompanionForms(image, forms, runs);
    fs::remove_all(data);
    return 0;
}
