// Element names as a glTF document (and the scene tool's JSON) carries them.
#pragma once

#include <string>

// An element name (the file's bytes, read as Latin-1) as UTF-8; null gives "".
std::string gltf_utf8_name(const char* name);
