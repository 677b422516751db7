// Files for the music tests: a scratch folder, and the song files of the
// ordinary failures that both sound kits must survive in the same way.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/music/it_fixture.h"

// A fresh folder under the system's temporary folder, removed at the end.
struct ScratchDir {
    std::filesystem::path path;
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "mode13-music-XXXXXX").string();
        if (mkdtemp(pattern.data())) path = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    std::string file(const std::string& name) const { return (path / name).string(); }
};

inline void write_bytes(const std::string& file_name, const std::vector<uint8_t>& bytes) {
    std::ofstream out(file_name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> read_bytes(const std::string& file_name) {
    std::ifstream in(file_name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An ordinary failure: what "song.it" holds (or that it is absent) and the
// one stderr line it must give.
struct SongFailure {
    const char* what;
    bool present;
    std::vector<uint8_t> bytes;
    std::string line_after_name;  // the line is "mode13: <file>" + this
};

inline std::vector<SongFailure> song_failures() {
    const std::string text = "These are the liner notes, not a module.\n";
    std::vector<uint8_t> half = make_it_module();
    half.resize(half.size() / 2);
    return {
        {"missing file", false, {}, ": missing; playing in silence"},
        {"text file", true, std::vector<uint8_t>(text.begin(), text.end()),
         ": not an Impulse Tracker module (no IMPM signature); playing in silence"},
        {"module cut in half", true, half,
         ": truncated module (sample 1 ends past the end of the file); playing in silence"},
        {"empty file", true, {},
         ": not an Impulse Tracker module (no IMPM signature); playing in silence"},
    };
}
