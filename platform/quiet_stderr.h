// Points stderr at /dev/null for the life of the object. The system libraries
// that SDL probes (ALSA without a sound card, Wayland without a session) write
// their complaints straight to stderr; the program says one line of its own
// instead. No other thread of ours writes to stderr while one is alive.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

struct QuietStderr {
    int saved = -1;
    QuietStderr() {
        std::fflush(stderr);
        const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null_fd < 0) return;
        saved = dup(STDERR_FILENO);
        if (saved >= 0) dup2(null_fd, STDERR_FILENO);
        close(null_fd);
    }
    ~QuietStderr() {
        if (saved < 0) return;
        std::fflush(stderr);
        dup2(saved, STDERR_FILENO);
        close(saved);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;
};
