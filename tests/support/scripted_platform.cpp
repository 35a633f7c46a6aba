/*
 * Creates and removes the scripted platform's temporary program folder, and answers the calls that
 * need more than a field. These are random draws from a queue, the waiting program, picture
 * decoding and blank window pictures. Each call records what was asked before answering, so tests
 * can check the requests even when the answer is a failure.
 */
#include "scripted_platform.h"

#include <QImageReader>
#include <cstdlib>

#include "common/errors.h"

namespace fs = std::filesystem;

ScriptedPlatform::ScriptedPlatform()
{
    std::string tmpl = (fs::temp_directory_path() / "puzzle-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in tmpl in place, so tmpl then names the new folder.
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    folder_ = tmpl;
    fs::create_directories(data());
}

ScriptedPlatform::~ScriptedPlatform()
{
    // The error_code form keeps the destructor from throwing when removal fails.
    std::error_code ec;
    fs::remove_all(folder_, ec);
}

double ScriptedPlatform::rnd()
{
    if (draws.empty())
        return 0;
    double u = draws.front();
    draws.pop_front();
    return u;
}

void ScriptedPlatform::startWaitingProgram(const std::string& path)
{
    waitingProgramStarts.push_back(path);
    if (waitingProgramFails)
        fail(path, "il programma di attesa non si può avviare.");
}

QImage ScriptedPlatform::decodePicture(const std::string& path)
{
    // Recorded before decoding, so a path that fails to decode is listed too.
    decoded.push_back(path);
    QImageReader reader(QString::fromStdString(path));
    // The format is chosen from the bytes, not the file extension.
    reader.setDecideFormatFromContent(true);
    QImage img = reader.read();
    if (img.isNull())
        fail(path, "l'immagine non si può leggere (" + reader.errorString().toStdString() + ").");
    return img;
}

QImage ScriptedPlatform::windowPicture(WindowPicture which)
{
    QImage img(windowPictureSize(which), QImage::Format_RGB32);
    img.fill(Qt::white);
    return img;
}

fs::path buildFolder() { return PUZZLE_BUILD_DIR; }
fs::path sourceFolder() { return PUZZLE_SOURCE_DIR; }
