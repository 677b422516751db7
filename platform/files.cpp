#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace {
// Only regular files are read: a folder or a pipe under a data file's name
// is reported as unreadable, never waited on or sized by accident. The open
// does not block, so a pipe without a writer cannot hang it.
FILE* open_regular(const char* file_name, long long* size) {
    int fd = open(file_name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        close(fd);
        return nullptr;
    }
    FILE* file = fdopen(fd, "rb");
    if (!file) {
        close(fd);
        return nullptr;
    }
    *size = static_cast<long long>(info.st_size);
    return file;
}
}  // namespace

bool platform_read_file(const char* file_name, std::vector<uint8_t>* out) {
    out->clear();
    long long size = 0;
    FILE* file = open_regular(file_name, &size);
    if (!file) return false;
    try {
        out->resize(static_cast<size_t>(size));
    } catch (...) {
        std::fclose(file);
        throw;
    }
    bool ok = size == 0 || std::fread(out->data(), 1, out->size(), file) == out->size();
    // A file that grew while it was read still ends where it was sized.
    std::fclose(file);
    if (!ok) out->clear();
    return ok;
}

long long platform_file_size(const char* file_name) {
    long long size = 0;
    FILE* file = open_regular(file_name, &size);
    if (!file) return -1;
    std::fclose(file);
    return size;
}
