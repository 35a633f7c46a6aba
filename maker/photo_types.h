#pragma once
// The photo types the game and puzzle-maker open, in one list.
#include <span>

struct PhotoType {
    const char* name;       // "JPEG"
    const char* mimeType;   // "image/jpeg"
};

std::span<const PhotoType> photoTypes();
