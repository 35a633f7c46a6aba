#pragma once
#include <string>
#include <vector>

class QUrl;

// The path of a local file named by a URL (a dropped file, `puzzle
// file:///...`), as the bytes of its name: a name that is not UTF-8 comes
// percent-encoded and passes through unchanged. "" for a URL that names no
// file on this computer.
std::string localFilePath(const QUrl& url);

// The photos named on the command line (argv[1] to argv[argc - 1]), as
// absolute paths in the bytes they were given in: a path, or a file: URL; ""
// for a URL that names no file on this computer.
std::vector<std::string> photoArguments(int argc, const char* const* argv);
