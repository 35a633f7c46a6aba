// Writes the first saved-layout file picture/num_schema.txt, naming the given
// puzzle with its piece count, the flag NO and the design positions of its
// pieces' slots. Does nothing when the file exists: a rebuild must never wipe
// a player's saved layout.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/datafolder.h"
#include "common/errors.h"
#include "common/textfile.h"
#include "game/form.h"

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "uso: first-layout CARTELLA PICTURE_n.txt\n");
        return 2;
    }
    const fs::path data = argv[1];
    const std::string key = argv[2];
    std::error_code ec;
    if (fs::exists(findInFolder(data, "num_schema.txt"), ec))
        return 0;
    try {
        TextReader description(data / key);
        const std::string head = description.readLine();
        const int count = std::stoi(leftChars(head, 3));
        if (count < 0 || count > kSlotCount)
            fail(key, "numero di pezzi fuori intervallo.");
        char line[32];
        std::snprintf(line, sizeof line, "%03d NO", count);
        std::vector<std::string> lines{key, line};
        for (int i = 0; i < count; ++i) {
            std::snprintf(line, sizeof line, "%04d %04d", kSlotDesignPositions[i][1], kSlotDesignPositions[i][0]);
            lines.push_back(line);
        }
        writeTextFileAtomic(data / "num_schema.txt", lines);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "first-layout: %s\n", e.what());
        return 1;
    }
    return 0;
}
