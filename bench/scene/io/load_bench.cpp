// Loading the .3ds files of Debian's assimp-testmodels and gl-117-data with
// our reader (world and motion, as the show's driver loads a scene), with
// lib3ds and with assimp (no post-processing), all from bytes in memory, in
// MB/s over the same files: those that all three readers load.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "scene/scene.h"
#include "tests/support/real_files.h"

#ifdef MODE13_HAVE_LIB3DS
#include <lib3ds/file.h>
#include <lib3ds/io.h>
#endif
#ifdef MODE13_HAVE_ASSIMP
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#endif

namespace {

struct RealFile {
    std::string path;
    std::vector<uint8_t> bytes;
};

bool ours_load(const std::vector<uint8_t>& bytes) {
    scn_init(SCN_HIERARCHY | SCN_MORPH | SCN_TRANSFORM);
    Scene* scene = nullptr;
    if (scn_alloc_scene(&scene) != SCN_OK) return false;
    bool ok = scn_load_world_bytes("file.3ds", bytes.data(), bytes.size(), scene) == SCN_OK &&
              scn_load_motion_bytes("file.3ds", bytes.data(), bytes.size(), scene) == SCN_OK;
    if (scene->world_first) scn_free_world(scene);
    if (scene->motion_first) scn_free_motion(scene);
    std::free(scene);
    return ok;
}

#ifdef MODE13_HAVE_LIB3DS
// lib3ds reads through callbacks; these serve it from memory.
struct MemoryStream {
    const std::vector<uint8_t>* bytes;
    long pos;
};
Lib3dsBool memory_error(void*) { return LIB3DS_FALSE; }
long memory_seek(void* self, long offset, Lib3dsIoSeek origin) {
    MemoryStream* s = static_cast<MemoryStream*>(self);
    long base = origin == LIB3DS_SEEK_SET ? 0 : origin == LIB3DS_SEEK_CUR ? s->pos : long(s->bytes->size());
    long to = base + offset;
    if (to < 0 || to > long(s->bytes->size())) return -1;
    s->pos = to;
    return 0;
}
long memory_tell(void* self) { return static_cast<MemoryStream*>(self)->pos; }
size_t memory_read(void* self, void* buffer, size_t size) {
    MemoryStream* s = static_cast<MemoryStream*>(self);
    size_t left = s->bytes->size() - size_t(s->pos);
    size_t n = std::min(size, left);
    std::memcpy(buffer, s->bytes->data() + s->pos, n);
    s->pos += long(n);
    return n;
}
size_t memory_write(void*, const void*, size_t) { return 0; }

bool lib3ds_load(const std::vector<uint8_t>& bytes) {
    MemoryStream stream{&bytes, 0};
    Lib3dsIo* io = lib3ds_io_new(&stream, memory_error, memory_seek, memory_tell, memory_read, memory_write);
    Lib3dsFile* file = lib3ds_file_new();
    bool ok = lib3ds_file_read(file, io);
    lib3ds_file_free(file);
    lib3ds_io_free(io);
    return ok;
}
#endif

#ifdef MODE13_HAVE_ASSIMP
bool assimp_load(Assimp::Importer& importer, const std::vector<uint8_t>& bytes) {
    const aiScene* scene = importer.ReadFileFromMemory(bytes.data(), bytes.size(), 0, "3ds");
    bool ok = scene != nullptr;
    importer.FreeScene();
    return ok;
}
#endif

const std::vector<RealFile>& files() {
    static const std::vector<RealFile> loaded = [] {
        std::vector<RealFile> out;
        for (const std::string& path : real_3ds_files()) {
            std::ifstream in(path, std::ios::binary);
            RealFile f{path, std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {})};
            bool ok = ours_load(f.bytes);
#ifdef MODE13_HAVE_LIB3DS
            ok = ok && lib3ds_load(f.bytes);
#endif
#ifdef MODE13_HAVE_ASSIMP
            Assimp::Importer importer;
            ok = ok && assimp_load(importer, f.bytes);
#endif
            if (ok) out.push_back(std::move(f));
        }
        std::sort(out.begin(), out.end(), [](const RealFile& a, const RealFile& b) { return a.path < b.path; });
        return out;
    }();
    return loaded;
}

int64_t total_bytes() {
    int64_t n = 0;
    for (const RealFile& f : files()) n += int64_t(f.bytes.size());
    return n;
}

template <typename Load>
void run(benchmark::State& state, Load load) {
    if (files().empty()) {
        state.SkipWithError("no real .3ds files installed");
        return;
    }
    for (auto _ : state)
        for (const RealFile& f : files()) benchmark::DoNotOptimize(load(f.bytes));
    state.SetBytesProcessed(state.iterations() * total_bytes());
    state.counters["files"] = double(files().size());
}

void BM_LoadOurs(benchmark::State& state) { run(state, ours_load); }
BENCHMARK(BM_LoadOurs)->Unit(benchmark::kMillisecond);

// The world half alone: what the keyframer reading and the frame-0 update
// of a motion load add shows against BM_LoadOurs.
bool ours_load_world(const std::vector<uint8_t>& bytes) {
    scn_init(SCN_HIERARCHY | SCN_MORPH | SCN_TRANSFORM);
    Scene* scene = nullptr;
    if (scn_alloc_scene(&scene) != SCN_OK) return false;
    bool ok = scn_load_world_bytes("file.3ds", bytes.data(), bytes.size(), scene) == SCN_OK;
    if (scene->world_first) scn_free_world(scene);
    std::free(scene);
    return ok;
}
void BM_LoadOursWorldOnly(benchmark::State& state) { run(state, ours_load_world); }
BENCHMARK(BM_LoadOursWorldOnly)->Unit(benchmark::kMillisecond);

#ifdef MODE13_HAVE_LIB3DS
void BM_LoadLib3ds(benchmark::State& state) { run(state, lib3ds_load); }
BENCHMARK(BM_LoadLib3ds)->Unit(benchmark::kMillisecond);
#endif

#ifdef MODE13_HAVE_ASSIMP
void BM_LoadAssimp(benchmark::State& state) {
    Assimp::Importer importer;
    run(state, [&](const std::vector<uint8_t>& bytes) { return assimp_load(importer, bytes); });
}
BENCHMARK(BM_LoadAssimp)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
