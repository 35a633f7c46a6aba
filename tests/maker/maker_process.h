#pragma once
// puzzle-maker run as its own process, its output caught.
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

struct Running {
    pid_t pid = -1;
    int output = -1;   // its standard output and error, together
};

// Starts `program` with the arguments, in this environment or in `environment`
// ("NAME=value" each) when given, in `folder` when given. Throws
// std::runtime_error when it cannot.
Running startMaker(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>* environment = nullptr, const std::string& folder = "");

// Waits for it to end: its exit status (-1 when it did not exit) and what it printed.
std::pair<int, std::string> finish(Running& running);
