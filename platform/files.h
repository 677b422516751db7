// File access: the whole of a named file in the current directory, as raw
// bytes. Readers parse from memory; this is the thin wrapper that opens.
#pragma once

#include <cstdint>
#include <vector>

// Reads the whole of a regular file into out. False when it cannot be opened
// or read, or is not a regular file (a folder, a pipe). Throws std::bad_alloc
// when there is no memory for it.
bool platform_read_file(const char* file_name, std::vector<uint8_t>* out);

// Size of the file in bytes, or -1 when it cannot be opened.
long long platform_file_size(const char* file_name);
