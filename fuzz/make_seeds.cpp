// Writes the committed seed corpora: fuzz_make_seeds <fuzz/corpus>.
// Small, valid and nearly valid files of every format, so that a short run
// starts from the shapes the game really reads.

#include <QColor>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_world.h"
#include "maker/maker.h"
#include "maker/sharp.h"

namespace fs = std::filesystem;

namespace {

fs::path root;

void seed(const std::string& target, const std::string& name, const std::string& bytes)
{
    fs::create_directories(root / target);
    writeFileBytes(root / target / name, bytes);
}

// The input of the pictures target: count byte, description length, description, bundle.
std::string picturesInput(int count, const std::string& desc, const std::string& bundle)
{
    std::string in;
    in += char(count);
    in += char(desc.size() & 0xff);
    in += char(desc.size() >> 8);
    return in + desc + bundle;
}

void pictures()
{
    const std::string preview = smallGif(5, 4, 0x208020);
    std::vector<std::string> pieces = {smallGif(3, 3, 0xff0000), smallGif(4, 2, 0x0000ff), smallGif(2, 5, 0xffff00)};
    auto description = [&](const std::string& line1, const std::vector<std::string>& lengths) {
        std::string d = line1 + "\r\ncontorno.gif\r\n" + std::to_string(preview.size()) + "\r\n";
        for (const auto& l : lengths)
            d += l + "\r\n";
        return d;
    };
    std::string bundle = preview;
    std::vector<std::string> lengths;
    for (const auto& p : pieces) {
        bundle += p;
        lengths.push_back(std::to_string(p.size()));
    }
    seed("pictures", "three_pieces", picturesInput(3, description("003 Prova", lengths), bundle));
    seed("pictures", "no_pieces", picturesInput(0, description("000 Vuoto", {}), preview));
    // A zero length gives the slot the picture written last.
    seed("pictures", "zero_length",
         picturesInput(2, description("002 Zero", {lengths[0], "0"}), preview + pieces[0]));
    // Blanks around the lengths, a shorter piece after a longer preview.
    seed("pictures", "blanks", picturesInput(1, description("  1 Spazi  ", {"  " + lengths[1] + " "}), preview + pieces[1]));
    // A bundle cut short and a length that is not a number.
    seed("pictures", "short_bundle", picturesInput(3, description("003 Corto", lengths), bundle.substr(0, bundle.size() - 5)));
    seed("pictures", "bad_length", picturesInput(1, description("001 X", {"12a"}), bundle));
    // Sub-pictures that are not GIFs: a PNG-looking header and plain text.
    seed("pictures", "not_a_picture", picturesInput(1, description("001 Y", {"8"}), preview + "\x89PNG\r\n\x1a\n"));
}

void savedLayout()
{
    seed("saved_layout", "restore", "PICTURE_1.txt\r\n003 SI\r\n0100 0400\r\n0101 0403\r\n0102 0406\r\n");
    seed("saved_layout", "scatter", "PICTURE_12.txt\r\n005 NO\r\n0100 0400\r\n0101 0403\r\n0102 0406\r\n0010 0310\r\n0550 1100\r\n");
    seed("saved_layout", "no_pieces", "PICTURE_1.txt\r\n000 SI\r\n");
    seed("saved_layout", "lower_case_key", "  picture_1.TXT  \r\n003 si\r\n0100 0400\r\n0101 0403\r\n0102 0406\r\n");
    seed("saved_layout", "lenient_count", "PICTURE_1.txt\n3  SI\n 100 400 \n-005 0403\n0102 0406\n");
    seed("saved_layout", "unknown_key", "PICTURE_9.txt\r\n001 NO\r\n0001 0001\r\n");
    seed("saved_layout", "too_many", "PICTURE_1.txt\r\n209 NO\r\n");
    seed("saved_layout", "lines_missing", "PICTURE_1.txt\r\n003 SI\r\n0100 0400\r\n");
    seed("saved_layout", "bad_position", "PICTURE_1.txt\r\n001 SI\r\n01x0 0400\r\n");
}

void solutionFile()
{
    seed("solution_file", "plain", "0;0\r\n48;94\r\n12,5 ; 7\r\n");
    seed("solution_file", "odd_lines", "1 2;3\r\n5;6;7\r\n;9\r\n-4;+3.25\r\n7\r\n");
    seed("solution_file", "blank_line_ends", "1;1\r\n2;2\r\n   \r\n3;3\r\n");
    seed("solution_file", "out_of_range", "40000;1\r\n");
    seed("solution_file", "huge", "1e400;99999999999999999999999999999999999999\r\n");
    std::string many;
    for (int i = 0; i < 212; ++i)
        many += std::to_string(i) + ";" + std::to_string(2 * i) + "\r\n";
    seed("solution_file", "too_many_lines", many);
}

void names()
{
    seed("names", "catalogue", "PICTURE_7.txt\npicture_7.TXT\nPICTURE_7.gif\nsoluzione_007.txt\nnotes.txt\nPICTURE_12.txt\n");
    seed("names", "odd_keys", "  PICTURE_0045.txt \nPICTURE_.txt\nPICTURE_x.txt\nPICTURE_1234.txt\nPicture_3.Txt\n");
    seed("names", "bad_key", "../PICTURE_1.txt\nPICTURE_1.txt\n");
    seed("names", "short_key", "ab\n.txt\nPICTURE_\nPICTURE_1.txt\n");
    seed("names", "latin1", "PICTURE_\xe8.txt\nPICTURE_\xe8.txt\nPICTURE_\xb0\xb0.txt\nPICTURE_1\x80.txt\n");
}

// The cut companion of a small real cut, without its closing hash (the
// target seals every input), and crafted ones: numbers at the edge of what
// the reader takes and past it.
void sharpCut()
{
    auto unsealed = [](const Cut& cut, QPoint offset, QSize sharpSize) {
        const std::string bytes = encodeSharpCut(cut, offset, sharpSize, {"bundle", "maschera_1.gif", "outline", "jpeg"});
        return bytes.substr(0, bytes.size() - 32);
    };
    auto withField = [](std::string bytes, size_t at, uint32_t value) {
        for (int k = 0; k < 4; ++k)
            bytes[at + size_t(k)] = char((value >> (8 * k)) & 0xff);
        return bytes;
    };
    const Cut six = cutFor(defaultCutStyle(), QSize(300, 200), 6, 1);
    const QPoint centred((kBoardWidth - six.width()) / 2, (kBoardHeight - six.height()) / 2);
    const QSize sharp(six.width() * 3, six.height() * 3);
    const std::string sound = unsealed(six, centred, sharp);
    seed("sharp_cut", "six_pieces", sound);
    seed("sharp_cut", "corner_of_the_board", unsealed(six, QPoint(kBoardWidth - six.width(), kBoardHeight - six.height()), sharp));
    const Cut one = cutFor(*findCutStyle("dritto"), QSize(80, 60), 1, 2);
    seed("sharp_cut", "one_piece", unsealed(one, QPoint(0, 0), one.layout.picture));
    // The header's numbers: offset x at 16, offset y at 20; the first box at
    // 8 + 7 * 4 + 40 + 2 + 14 + 80.
    const size_t box = 8 + 7 * 4 + 40 + 2 + 14 + 80;
    seed("sharp_cut", "offset_huge", withField(sound, 16, 0x7ffffffe));
    seed("sharp_cut", "offset_negative", withField(sound, 20, 0xffffffff));
    seed("sharp_cut", "box_overflows", withField(sound, box, 0x7ffffffd));
    seed("sharp_cut", "box_width_huge", withField(sound, box + 8, 0x7fffffff));
    seed("sharp_cut", "count_huge", withField(sound, 32, 0xffffffff));
    seed("sharp_cut", "not_a_cut", "001 Primo\r\nmaschera_1.gif\r\n");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_make_seeds <corpus folder>\n");
        return 2;
    }
    root = argv[1];
    pictures();
    savedLayout();
    solutionFile();
    names();
    sharpCut();
    return 0;
}
