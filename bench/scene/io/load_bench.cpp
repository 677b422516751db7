// Loading the real-file set (tests/support/real_files.h: Debian's data
// packages and the generated files) with our reader (world and motion, as
// the show's driver loads a scene), with lib3ds and with assimp (no
// post-processing), all from bytes in memory, in MB/s: over the files that
// all three readers load (whole_set:0) and over the whole set (whole_set:1)
// but the files on which lib3ds or assimp never finish or crash; and ours
// beside assimp, pass for pass, for the ratio of the two on a machine whose
// speed drifts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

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
    // lib3ds is timed only on the files it loads: on some it refuses, a
    // later load in the same process overruns a buffer.
    bool lib3ds_loads = true;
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
    // lib3ds does not look at the count: a header read past the end (the
    // empty file) would otherwise leave it uninitialised bytes to follow.
    std::memset(static_cast<uint8_t*>(buffer) + n, 0, size - n);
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

// How the peers take a file: lib3ds loops forever on some files (a mesh
// with an empty list) and crashes on others, so each file is tried once in a
// child process given a few seconds, and only there. Bit 0: lib3ds loads
// it, bit 1: assimp loads it; -1 when a peer did not finish.
int try_peers(const std::vector<uint8_t>& bytes) {
    std::fflush(nullptr);
    pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        alarm(5);
        int loads = 0;
#ifdef MODE13_HAVE_LIB3DS
        if (lib3ds_load(bytes)) loads |= 1;
#else
        loads |= 1;
#endif
#ifdef MODE13_HAVE_ASSIMP
        Assimp::Importer importer;
        if (assimp_load(importer, bytes)) loads |= 2;
#else
        loads |= 2;
#endif
        _exit(loads);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// The two sets a run measures: the files that all three readers load, and
// the whole real-file set (files a reader refuses count with the time it
// takes to refuse them), less the files a peer never finishes or crashes on.
enum FileSet { COMMON = 0, WHOLE = 1 };

struct FileSets {
    std::vector<RealFile> common, whole;
};

const FileSets& file_sets() {
    static const FileSets sets = [] {
        FileSets out;
        for (const std::string& path : real_3ds_files()) {
            std::ifstream in(path, std::ios::binary);
            RealFile f{path, std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {})};
            const int peers = try_peers(f.bytes);
            if (peers < 0) continue;
            f.lib3ds_loads = (peers & 1) != 0;
            if (peers == 3 && ours_load(f.bytes)) out.common.push_back(f);
            out.whole.push_back(std::move(f));
        }
        return out;
    }();
    return sets;
}

const std::vector<RealFile>& files(int64_t set) { return set == WHOLE ? file_sets().whole : file_sets().common; }

int64_t total_bytes(const std::vector<RealFile>& list) {
    int64_t n = 0;
    for (const RealFile& f : list) n += int64_t(f.bytes.size());
    return n;
}

// state.range(0) picks the set: 0 the files all three load, 1 the whole set.
template <typename Load>
void run(benchmark::State& state, Load load, bool lib3ds = false) {
    std::vector<RealFile> kept;
    if (lib3ds)
        for (const RealFile& f : files(state.range(0)))
            if (f.lib3ds_loads) kept.push_back(f);
    const std::vector<RealFile>& list = lib3ds ? kept : files(state.range(0));
    if (list.empty()) {
        state.SkipWithError("no real .3ds files installed");
        return;
    }
    for (auto _ : state)
        for (const RealFile& f : list) benchmark::DoNotOptimize(load(f.bytes));
    state.SetBytesProcessed(state.iterations() * total_bytes(list));
    state.counters["files"] = double(list.size());
}

void sets(benchmark::internal::Benchmark* b) {
    b->ArgName("whole_set")->Arg(COMMON)->Arg(WHOLE)->Unit(benchmark::kMillisecond);
}

void BM_LoadOurs(benchmark::State& state) { run(state, ours_load); }
BENCHMARK(BM_LoadOurs)->Apply(sets);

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
BENCHMARK(BM_LoadOursWorldOnly)->Apply(sets);

#ifdef MODE13_HAVE_LIB3DS
void BM_LoadLib3ds(benchmark::State& state) { run(state, lib3ds_load, true); }
BENCHMARK(BM_LoadLib3ds)->Apply(sets);
#endif

#ifdef MODE13_HAVE_ASSIMP
void BM_LoadAssimp(benchmark::State& state) {
    Assimp::Importer importer;
    run(state, [&](const std::vector<uint8_t>& bytes) { return assimp_load(importer, bytes); });
}
BENCHMARK(BM_LoadAssimp)->Apply(sets);

// Ours beside assimp over the same files, a pass of assimp and then a few of
// ours in turn, so that a machine whose speed drifts during the run (other
// work on its memory) slows both alike: times_faster is assimp's time for a
// pass over ours.
void BM_OursBesideAssimp(benchmark::State& state) {
    const std::vector<RealFile>& list = files(state.range(0));
    if (list.empty()) {
        state.SkipWithError("no real .3ds files installed");
        return;
    }
    using Clock = std::chrono::steady_clock;
    constexpr int kOursPasses = 4;
    Assimp::Importer importer;
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        for (const RealFile& f : list) benchmark::DoNotOptimize(assimp_load(importer, f.bytes));
        const Clock::time_point between = Clock::now();
        for (int k = 0; k < kOursPasses; ++k)
            for (const RealFile& f : list) benchmark::DoNotOptimize(ours_load(f.bytes));
        theirs += std::chrono::duration<double>(between - start).count();
        ours += std::chrono::duration<double>(Clock::now() - between).count() / kOursPasses;
    }
    const double passes = double(state.iterations());
    state.counters["ours_ms"] = 1000 * ours / passes;
    state.counters["assimp_ms"] = 1000 * theirs / passes;
    state.counters["times_faster"] = theirs / ours;
    state.counters["files"] = double(list.size());
}
BENCHMARK(BM_OursBesideAssimp)->Apply(sets)->Iterations(4);
#endif

}  // namespace

BENCHMARK_MAIN();
