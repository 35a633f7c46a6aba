#pragma once
#include <QImage>

#include <atomic>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

// A player's photo, read from its file: recognised by its content whatever
// its name says, under any file name (also one that is not UTF-8, from an old
// camera or a zip), if it is one of the photo types the game opens
// (maker/photo_types.h), turned as its orientation tag says, a camera's photo
// decoded at a reduced size within memory, its colours converted to sRGB by
// its embedded profile (a CMYK JPEG's inks too), and a file cut short refused
// as damaged.

// What stands between a file and its photo.
enum class PhotoFault {
    Missing,       // no such file
    Folder,        // a folder, not a file
    Denied,        // the player may not read it
    Unreadable,    // reading failed: a disk error, or no ordinary file (a pipe, a device)
    NotAPicture,   // no picture at all: a text, a PDF...
    Unsupported,   // a picture of no type the game opens: a camera's raw file, an icon, a grey TGA...
    Damaged,       // a picture whose data is broken or cut short
    TooLarge,      // a picture too large for this computer's memory
    Stopped,       // the read was stopped on request
};

// The fault in the player's words, in Italian: "non esiste", "è una
// cartella", "permesso negato", "formato non supportato"... The one wording
// of every reader's failure, whoever tells the player (puzzle-maker, the
// photo dialog, the game's offer of a file).
std::string photoFaultText(PhotoFault fault);

// Thrown by readPhoto; what() is photoFaultText(fault()).
class PhotoError : public std::runtime_error {
public:
    explicit PhotoError(PhotoFault fault) : std::runtime_error(photoFaultText(fault)), fault_(fault) {}
    PhotoFault fault() const { return fault_; }

private:
    PhotoFault fault_;
};

// A look at the file without decoding its picture: the fault readPhoto would
// refuse it for at once, or nothing when a reader takes its format (its data
// may still turn out damaged).
std::optional<PhotoFault> photoFileFault(const std::filesystem::path& path);

// A file's name as the player reads it: its bytes as UTF-8 when they are
// that, else as Windows-1252, which old cameras and zip files write.
std::string readableFileName(const std::filesystem::path& path);

// Reads the photo. Throws PhotoError. When `stop` turns true (set from
// another thread) the read ends early with PhotoFault::Stopped.
QImage readPhoto(const std::filesystem::path& path, const std::atomic<bool>* stop = nullptr);
