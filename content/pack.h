// The content pack: every data file the show reads, made by our own code from
// fixed seeds, byte-identical on every run.
#pragma once

#include <string>

// Each writes its files into dir (which exists) and returns false with a
// reason in error when a file cannot be written.
bool content_write_pictures(const std::string& dir, std::string* error);  // 14 .sci, 7 .raw
bool content_write_scenes(const std::string& dir, std::string* error);    // 3 .3ds
bool content_write_song(const std::string& dir, std::string* error);      // song.it
