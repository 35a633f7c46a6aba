#include "ui/qt/photo_paths.h"

#include <QByteArray>
#include <QUrl>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

std::string localFilePath(const QUrl& url)
{
    if (!url.isLocalFile())
        return "";
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
}

std::vector<std::string> photoArguments(int argc, const char* const* argv)
{
    // Never through a QString: a name that is not UTF-8 would not survive it.
    std::vector<std::string> photos;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A URL ("file:///...", "https://..."): only a file: one names a file here.
        const size_t scheme = arg.find("://");
        const bool url = scheme != std::string::npos && scheme > 0 && std::isalpha((unsigned char)arg[0]) &&
                         std::all_of(arg.begin(), arg.begin() + long(scheme), [](unsigned char c) {
                             return std::isalnum(c) || c == '+' || c == '.' || c == '-';
                         });
        const std::string path = url ? localFilePath(QUrl::fromEncoded(argv[i])) : arg;
        std::error_code gone;
        std::filesystem::path full = path.empty() ? std::filesystem::path() : std::filesystem::absolute(path, gone);
        if (gone) {
            // Started from a folder that no longer exists: a relative name
            // is taken under the folder's former name ($PWD), so the game
            // says which file it cannot open (never one of its own folder).
            const char* pwd = std::getenv("PWD");
            full = pwd && pwd[0] == '/' ? std::filesystem::path(pwd) / path : std::filesystem::path();
        }
        photos.push_back(full.empty() ? std::string() : full.lexically_normal().string());
    }
    return photos;
}
