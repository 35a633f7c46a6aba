/*
 * Starts a program through posix_spawn with its standard output and error sent down one pipe, then
 * reads that pipe to its end and reaps the child. startMaker returns a Running holding the pid and
 * the pipe's read end; finish is called once on it, closing that end and waiting for the pid.
 */
#include "maker_process.h"

#include <cerrno>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

Running startMaker(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>* environment, const std::string& folder)
{
    int ends[2];
    if (::pipe(ends) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 2);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The strings are copied so data() gives the writable char* that envp needs.
    std::vector<std::string> env = environment ? *environment : std::vector<std::string>{};
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    Running running;
    const int spawned =
        ::posix_spawn(&running.pid, program.c_str(), &actions, nullptr, argv.data(), environment ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (spawned != 0) {
        ::close(ends[0]);
        throw std::runtime_error("cannot start " + program);
    }
    running.output = ends[0];
    return running;
}

std::pair<int, std::string> finish(Running& running)
{
    std::string text;
    char buffer[4096];
    // Zero bytes means end of file; an EINTR interruption is read again, any other error stops
    // reading.
    for (ssize_t n; (n = ::read(running.output, buffer, sizeof buffer)) != 0;)
        if (n > 0)
            text.append(buffer, size_t(n));
        else if (errno != EINTR)
            break;
    ::close(running.output);
    int status = 0;
    ::waitpid(running.pid, &status, 0);
    // A child ended by a signal reports -1 in place of an exit code.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}
