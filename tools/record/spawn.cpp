/*
 * Finds a program, starts it as a child process and collects its exit code. The SpawnedProcess
 * made by the start carries the pid and the optional pipe to the wait, which clears them. Input
 * has to be written before the wait, because the wait closes the pipe.
 */
#include "tools/record/spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

std::string record_find_program(const char* name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        // Empty PATH entries are skipped, so the current folder is not searched through them.
        if (!dir.empty()) {
            std::string candidate = dir + "/" + name;
            struct stat info;
            if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        start = end + 1;
    }
    return "";
}

SpawnedProcess record_spawn(const std::vector<std::string>& argv, bool pipe_input) {
    SpawnedProcess process;
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    int fds[2] = {-1, -1};
    // Close-on-exec keeps the write end out of the child, which would otherwise never see the end
    // of its input. The copy that dup2 makes on standard input stays open.
    if (pipe_input && pipe2(fds, O_CLOEXEC) != 0) return process;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (pipe_input) posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's read end closed, writing to a child that has exited fails instead of
    // filling the pipe.
    if (pipe_input) close(fds[0]);
    if (rc != 0) {
        if (pipe_input) close(fds[1]);
        return process;
    }
    process.pid = pid;
    if (pipe_input) process.input = fdopen(fds[1], "wb");
    return process;
}

int record_wait(SpawnedProcess* process) {
    if (process->input) {
        std::fclose(process->input);
        process->input = nullptr;
    }
    if (process->pid < 0) return -1;
    int status = 0;
    // A signal can interrupt the wait, which is then simply repeated.
    while (waitpid(process->pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    process->pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
