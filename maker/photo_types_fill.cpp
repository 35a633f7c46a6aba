// Fills the photo types the game opens into a file of the package, from the
// one list (maker/photo_types.h): {{photo-mime-types}} becomes the desktop
// entry's MimeType list, {{photo-type-names}} the types' names for a sentence.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "maker/photo_types.h"

namespace {

void replaceAll(std::string& text, const std::string& what, const std::string& with)
{
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size())
        text.replace(at, what.size(), with);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: photo-types-fill TEMPLATE OUTPUT\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (!in) {
        std::cerr << "photo-types-fill: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::string out = text.str();
    std::string mimeTypes;
    for (const PhotoType& type : photoTypes())
        mimeTypes += std::string(type.mimeType) + ";";
    replaceAll(out, "{{photo-mime-types}}", mimeTypes);
    replaceAll(out, "{{photo-type-names}}", photoTypeNames());
    std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
    file << out;
    file.close();
    if (!file) {
        std::cerr << "photo-types-fill: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
