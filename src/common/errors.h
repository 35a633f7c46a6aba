#pragma once
#include <stdexcept>
#include <string>

// A failure that ends the program: the adapter shows `message()` to the player
// in one message box and quits with a non-zero status. Nothing is written on
// that path.
class GameError : public std::runtime_error {
public:
    GameError(std::string file, std::string problem)
        : std::runtime_error(compose(file, problem)), file_(std::move(file)), problem_(std::move(problem)) {}

    const std::string& file() const { return file_; }
    const std::string& problem() const { return problem_; }
    std::string message() const { return what(); }

private:
    static std::string compose(const std::string& file, const std::string& problem)
    {
        if (file.empty())
            return problem;
        return "File \"" + file + "\": " + problem;
    }
    std::string file_;
    std::string problem_;
};

[[noreturn]] inline void fail(const std::string& file, const std::string& problem)
{
    throw GameError(file, problem);
}

// Why a call to the system failed, in Italian for the player: the common
// reasons (a full disk, a folder without permission, ...) in words of our
// own, any other in the system's words.
std::string systemReason(int error);
