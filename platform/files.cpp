#include "platform/files.h"

#include <cstdio>

bool platform_read_file(const char* file_name, std::vector<uint8_t>* out) {
    out->clear();
    FILE* file = std::fopen(file_name, "rb");
    if (!file) return false;
    bool ok = std::fseek(file, 0, SEEK_END) == 0;
    long size = ok ? std::ftell(file) : -1;
    ok = ok && size >= 0 && std::fseek(file, 0, SEEK_SET) == 0;
    if (ok) {
        out->resize(static_cast<size_t>(size));
        ok = size == 0 || std::fread(out->data(), 1, out->size(), file) == out->size();
    }
    std::fclose(file);
    if (!ok) out->clear();
    return ok;
}

long long platform_file_size(const char* file_name) {
    FILE* file = std::fopen(file_name, "rb");
    if (!file) return -1;
    long long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
    std::fclose(file);
    return size;
}
