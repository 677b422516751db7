// Writing an export: the binary .glb, or the .gltf with its .bin and
// images. Every file goes to a temporary file in its own folder first; only
// when all are complete are they renamed into place, the document last.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "gltf/document.h"

namespace {

using Json = nlohmann::ordered_json;

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() > tail.size() && lower(s.substr(s.size() - tail.size())) == tail;
}

// A name as a relative URI: unreserved characters as they are, every other
// byte percent-encoded.
std::string uri_of(const std::string& name) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : name) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

void put_u32(std::vector<uint8_t>* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Files written under temporary names, renamed together.
struct Staged {
    std::vector<std::pair<std::string, std::string>> files;  // temporary, final

    ~Staged() {
        for (const auto& f : files) std::remove(f.first.c_str());
    }

    bool write(const std::string& path, const void* data, size_t size, std::string* error) {
        std::string temp = path + ".partXXXXXX";
        std::vector<char> name(temp.begin(), temp.end());
        name.push_back(0);
        const int fd = mkstemp(name.data());
        if (fd < 0) {
            *error = path + ": cannot write (" + std::strerror(errno) + ")";
            return false;
        }
        files.emplace_back(name.data(), path);
        const uint8_t* p = static_cast<const uint8_t*>(data);
        size_t left = size;
        while (left > 0) {
            const ssize_t n = ::write(fd, p, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                *error = path + ": cannot write (" + std::strerror(n < 0 ? errno : ENOSPC) + ")";
                ::close(fd);
                return false;
            }
            p += n;
            left -= static_cast<size_t>(n);
        }
        // mkstemp makes the file readable by its owner alone; an output is
        // an ordinary file.
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
        if (::close(fd) != 0) {
            *error = path + ": cannot write (" + std::strerror(errno) + ")";
            return false;
        }
        return true;
    }

    // Renames in order; the last file is the document, so that a document
    // appears only with everything it names.
    bool commit(std::string* error) {
        for (size_t i = 0; i < files.size(); ++i) {
            if (std::rename(files[i].first.c_str(), files[i].second.c_str()) != 0) {
                *error = files[i].second + ": cannot write (" + std::strerror(errno) + ")";
                // What was renamed already goes again: nothing half-written stays.
                for (size_t k = 0; k < i; ++k) std::remove(files[k].second.c_str());
                files.erase(files.begin(), files.begin() + static_cast<long>(i));
                return false;
            }
        }
        files.clear();
        return true;
    }
};

std::string dump(const Json& json) { return json.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

bool export_path_ok(const std::string& path) { return ends_with(path, ".glb") || ends_with(path, ".gltf"); }

bool export_glb_bytes(const ExportDocument* document, std::vector<uint8_t>* out, std::string* error) {
    // The images go into the binary chunk as buffer views of their own,
    // after the document's data, each on a 4-byte boundary.
    Json json = document->json;
    const std::vector<uint8_t>& bin = document->bin;
    size_t size = bin.size();
    std::vector<size_t> offsets;
    for (size_t i = 0; i < document->images.size(); ++i) {
        size = (size + 3) / 4 * 4;
        offsets.push_back(size);
        const size_t length = document->images[i].png.size();
        if (!json.contains("bufferViews")) json["bufferViews"] = Json::array();
        json["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", size}, {"byteLength", length}});
        json["images"][i] = {{"bufferView", json["bufferViews"].size() - 1},
                             {"mimeType", document->images[i].jpeg ? "image/jpeg" : "image/png"}};
        size += length;
    }
    size = (size + 3) / 4 * 4;
    if (size > 0) json["buffers"] = Json::array({{{"byteLength", size}}});
    std::string text = dump(json);
    while (text.size() % 4 != 0) text += ' ';
    const uint64_t total = 12 + 8 + text.size() + (size == 0 ? 0 : 8 + size);
    if (total > 0xFFFFFFFFull) {
        *error = "the scene is too large for a .glb (use .gltf)";
        return false;
    }
    out->clear();
    out->reserve(total);
    put_u32(out, 0x46546C67);  // "glTF"
    put_u32(out, 2);
    put_u32(out, static_cast<uint32_t>(total));
    put_u32(out, static_cast<uint32_t>(text.size()));
    put_u32(out, 0x4E4F534A);  // "JSON"
    out->insert(out->end(), text.begin(), text.end());
    if (size > 0) {
        put_u32(out, static_cast<uint32_t>(size));
        put_u32(out, 0x004E4942);  // "BIN"
        const size_t chunk = out->size();
        out->insert(out->end(), bin.begin(), bin.end());
        for (size_t i = 0; i < document->images.size(); ++i) {
            out->resize(chunk + offsets[i], 0);
            const std::vector<uint8_t>& png = document->images[i].png;
            out->insert(out->end(), png.begin(), png.end());
        }
        out->resize(chunk + size, 0);
    }
    return true;
}

bool export_write(const ExportDocument* document, const std::string& path, std::string* error) {
    if (!export_path_ok(path)) {
        *error = path + ": the output must be a .glb or a .gltf file";
        return false;
    }
    Staged staged;
    if (ends_with(path, ".glb")) {
        std::vector<uint8_t> out;
        if (!export_glb_bytes(document, &out, error)) {
            *error = path + ": " + *error;
            return false;
        }
        return staged.write(path, out.data(), out.size(), error) && staged.commit(error);
    }

    // .gltf: OUT.bin and OUT_<image>.png (or .jpg) beside OUT.gltf.
    Json json = document->json;
    const std::vector<uint8_t>& bin = document->bin;
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string stem = path.substr(folder.size(), path.size() - folder.size() - 5);
    if (!bin.empty()) {
        const std::string bin_name = stem + ".bin";
        json["buffers"] = Json::array({{{"byteLength", bin.size()}, {"uri", uri_of(bin_name)}}});
        if (!staged.write(folder + bin_name, bin.data(), bin.size(), error)) return false;
    }
    for (size_t i = 0; i < document->images.size(); ++i) {
        const std::string name = stem + "_" + document->images[i].name + (document->images[i].jpeg ? ".jpg" : ".png");
        json["images"][i] = {{"uri", uri_of(name)}};
        const std::vector<uint8_t>& png = document->images[i].png;
        if (!staged.write(folder + name, png.data(), png.size(), error)) return false;
    }
    const std::string text = dump(json);
    return staged.write(path, text.data(), text.size(), error) && staged.commit(error);
}
