#pragma once
#include <QString>
#include <string>

// The game keeps its words in UTF-8: as Qt shows them.
inline QString qt(const std::string& utf8) { return QString::fromStdString(utf8); }
