#pragma once
// The photo types the game opens: one list, read by the photo reader, the
// game's words when a file is none of them, the file chooser's filter, and
// (through the build) the desktop entry's MimeType and the manual pages.

#include <span>
#include <string>

// Who decodes a type.
enum class PhotoDecoder {
    Qt,     // Qt's image readers (with the plugins the package depends on)
    Heif,   // libheif: HEIF and AVIF, the photos of phones
};

struct PhotoType {
    const char* name;       // as the player knows it: "JPEG", "HEIC"
    const char* mimeType;   // the shared MIME database's name: "image/jpeg"
    const char* suffixes;   // the usual endings of its file names, lower case, blank between: "jpg jpeg jpe"
    PhotoDecoder decoder;
    const char* qtFormat;   // the format Qt's reader names it ("jpeg"); nullptr when Qt does not decode it
};

// Every type, the commonest first.
std::span<const PhotoType> photoTypes();

// The types' names for a sentence, in Italian: "JPEG, PNG, ... HEIC e AVIF".
std::string photoTypeNames();

// The type Qt's reader gives this format name ("jpeg", "ppm"), or nullptr
// when the game does not open it (an icon, a cursor...).
const PhotoType* photoTypeOfQtFormat(const std::string& qtFormat);
