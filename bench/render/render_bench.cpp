// render_draw on synthetic scenes: the world update, the face gathering and
// sort, clipping, projection and filling of one frame.
//
// Tori spinning in front of the camera, the same screen area at every face
// count, so that the growth from 1000 to 16000 faces shows the per-face cost
// rather than more pixels. The environment-mapped case is drawn in blur mode,
// as the show draws its environment-mapped scene. Then the show's three
// scenes from the content pack, over the frames the show asks for.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "content/pack.h"
#include "render/faces.h"
#include "render/render.h"
#include "show/images.h"
#include "tests/support/chunk_builder.h"

namespace {

struct SyntheticScene {
    int objects;
    int columns;   // objects per row of the grid they stand in
    int rings;     // around the tube
    int segments;  // around the ring
};

// A torus in file axes (z up), facing the camera at -y; mapping coordinates
// run once around the ring and once around the tube.
void torus(ChunkBuilder& b, const std::string& name, const SyntheticScene& s, float radius) {
    const float tube = radius * 0.4f;
    const int r = s.rings, n = s.segments;
    b.begin(0x4000).str(name);
    b.begin(0x4100);
    b.begin(0x4110).u16(static_cast<uint16_t>(r * n));
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n;
        for (int j = 0; j < r; ++j) {
            const double t = 2 * M_PI * j / r;
            const double d = radius + tube * std::cos(t);
            b.vec3(static_cast<float>(d * std::cos(a)), static_cast<float>(tube * std::sin(t)),
                   static_cast<float>(d * std::sin(a)));
        }
    }
    b.end();
    b.begin(0x4140).u16(static_cast<uint16_t>(r * n));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < r; ++j) b.f32(static_cast<float>(i) / n).f32(static_cast<float>(j) / r);
    b.end();
    b.begin(0x4120).u16(static_cast<uint16_t>(2 * r * n));
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < r; ++j) {
            const int i1 = (i + 1) % n, j1 = (j + 1) % r;
            const uint16_t v00 = static_cast<uint16_t>(i * r + j), v01 = static_cast<uint16_t>(i * r + j1);
            const uint16_t v10 = static_cast<uint16_t>(i1 * r + j), v11 = static_cast<uint16_t>(i1 * r + j1);
            b.u16(v00).u16(v10).u16(v11).u16(0);
            b.u16(v00).u16(v11).u16(v01).u16(0);
        }
    }
    b.end();
    b.end();
    b.end();
}

std::string write_scene(const SyntheticScene& s) {
    ChunkBuilder b;
    fixture3ds::begin_file(b);
    const int rows = (s.objects + s.columns - 1) / s.columns;
    const float spacing = 24.0f;
    const float radius = 8.0f;
    for (int k = 0; k < s.objects; ++k) torus(b, "torus" + std::to_string(k), s, radius);
    fixture3ds::camera(b, "Camera01", {0, -120, 0}, {0, 0, 0}, 0, 35);
    fixture3ds::end_editor(b);

    b.begin(0xB000);
    b.begin(0xB008).u32(0).u32(100).end();
    for (int k = 0; k < s.objects; ++k) {
        const float x = (k % s.columns - (s.columns - 1) * 0.5f) * spacing;
        const float z = (k / s.columns - (rows - 1) * 0.5f) * spacing;
        fixture3ds::begin_node(b, 0xB002, k, "torus" + std::to_string(k), -1);
        fixture3ds::position_track(b, {{0, {x, 0, z}}});
        b.begin(0xB021);
        fixture3ds::track_header(b, 0, 2);
        fixture3ds::key_header(b, 0);
        b.f32(0).vec3(1, 0, 0);
        fixture3ds::key_header(b, 100);
        b.f32(6.0f).vec3(1, 0.5f, 0.25f);
        b.end();
        b.begin(0xB022);
        fixture3ds::track_header(b, 0, 1);
        fixture3ds::key_header(b, 0);
        b.vec3(1, 1, 1);
        b.end();
        b.end();
    }
    fixture3ds::begin_node(b, 0xB003, s.objects, "Camera01", -1);
    fixture3ds::position_track(b, {{0, {0, -120, 0}}});
    b.begin(0xB023);
    fixture3ds::track_header(b, 0, 1);
    fixture3ds::key_header(b, 0);
    b.f32(70);
    b.end();
    b.end();
    fixture3ds::begin_node(b, 0xB004, s.objects + 1, "Camera01", -1);
    fixture3ds::position_track(b, {{0, {0, 0, 0}}});
    b.end();
    b.end();
    fixture3ds::end_file(b);

    char name[64];
    std::snprintf(name, sizeof name, "/tmp/mode13_render_bench_%d_%d_%d.3ds", s.objects, s.rings, s.segments);
    FILE* file = std::fopen(name, "wb");
    if (file == nullptr) return "";
    std::fwrite(b.bytes().data(), 1, b.size(), file);
    std::fclose(file);
    return name;
}

void fill_slots(bool env) {
    for (int slot = 0; slot < TEXTURE_SLOT_COUNT; ++slot) {
        for (int v = 0; v < 256; ++v)
            for (int u = 0; u < 256; ++u)
                texture_slots[slot].texels[v * 256 + u] = static_cast<uint8_t>(1 + ((u ^ v) % 255));
        texture_slots[slot].env_mapped = env ? 1 : 0;
    }
}

void run(benchmark::State& state, const SyntheticScene& s, bool env) {
    const std::string path = write_scene(s);
    if (path.empty()) {
        state.SkipWithError("cannot write the scene file");
        return;
    }
    fill_slots(env);
    render_setup(path.c_str());
    int frame = 0;
    for (auto _ : state) {
        frame = frame % 99 + 1;
        render_draw(frame, env ? DRAW_BLUR : DRAW_CLEAR);
        benchmark::DoNotOptimize(render_buffer[32160]);
    }
    state.counters["faces"] = static_cast<double>(s.objects * s.rings * s.segments * 2);
    render_teardown();
    std::remove(path.c_str());
}

// 10 tori; faces = 10 x 2 x rings x segments.
void BM_RenderDrawTextured(benchmark::State& state) {
    const int faces = static_cast<int>(state.range(0));
    SyntheticScene s{10, 5, 5, 10};
    if (faces == 4000) s.rings = 10, s.segments = 20;
    if (faces == 16000) s.rings = 20, s.segments = 40;
    run(state, s, false);
}
BENCHMARK(BM_RenderDrawTextured)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMicrosecond);

// 40 environment-mapped tori of 96 faces, in blur mode.
void BM_RenderDrawEnvMapped40(benchmark::State& state) {
    run(state, SyntheticScene{40, 8, 6, 8}, true);
}
BENCHMARK(BM_RenderDrawEnvMapped40)->Unit(benchmark::kMicrosecond);

// sort_faces alone on 16000 keys as a frame of tori gives them: whole units
// of depth over a narrow range, so most keys are tied, gathered object by
// object with the depth varying smoothly around each ring.
void BM_SortFacesTiedKeys(benchmark::State& state) {
    const int32_t n = 16000;
    std::vector<int32_t> keys(n);
    for (int32_t k = 0; k < n; ++k) {
        const double around = 2 * M_PI * (k % 1600) / 1600.0;
        keys[k] = 360 + static_cast<int32_t>(33.0 * std::sin(around * 20) * std::cos(around)) + k / 1600;
    }
    face_state.face_keys.resize(n);
    face_state.face_list.resize(n);
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(keys.begin(), keys.end(), face_state.face_keys.begin());
        for (int32_t k = 0; k < n; ++k) face_state.face_list[k] = FaceEntry{k, k, nullptr};
        state.ResumeTiming();
        sort_faces(0, n - 1);
        benchmark::DoNotOptimize(face_state.face_list[n / 2]);
    }
    release_face_tables();
}
BENCHMARK(BM_SortFacesTiedKeys)->Unit(benchmark::kMicrosecond);

// The show's own scenes from the content pack, with the textures in the
// slots the show puts them in, drawn over the frames the show draws.
struct ShowPart {
    const char* scene;
    int first, step, last;
    int32_t mode;
    std::vector<std::pair<std::pair<int, int>, std::pair<const char*, int>>> slots;  // range, file, env
};

const std::string& pack_dir() {
    static const std::string dir = [] {
        std::string path = "/tmp/mode13_render_bench_pack";
        std::string error;
        std::remove((path + "/temp.3ds").c_str());
        if (std::system(("mkdir -p " + path).c_str()) != 0) return std::string();
        if (!content_write_pictures(path, &error) || !content_write_scenes(path, &error)) return std::string();
        return path;
    }();
    return dir;
}

void run_show_part(benchmark::State& state, const ShowPart& part) {
    const std::string& dir = pack_dir();
    if (dir.empty()) {
        state.SkipWithError("cannot write the content pack");
        return;
    }
    for (const auto& [range, file] : part.slots) {
        for (int slot = range.first; slot <= range.second; ++slot) {
            load_texture((dir + "/" + file.first).c_str(), slot);
            texture_slots[slot].env_mapped = file.second;
        }
    }
    render_setup((dir + "/" + part.scene).c_str());
    int frame = part.first;
    int32_t faces = 0;
    for (auto _ : state) {
        render_draw(frame, part.mode);
        faces = face_state.count;
        frame = frame + part.step > part.last ? part.first : frame + part.step;
    }
    state.counters["faces"] = faces;
    render_teardown();
}

void BM_RenderDrawShowTemp(benchmark::State& state) {
    run_show_part(state, {"temp.3ds", 2, 2, 1000, DRAW_CLEAR,
                          {{{0, 1}, {"temp2.raw", 0}}, {{2, 13}, {"temp3.raw", 0}}, {{14, 19}, {"temp1.raw", 1}}}});
}
BENCHMARK(BM_RenderDrawShowTemp)->Unit(benchmark::kMicrosecond);

void BM_RenderDrawShowShade(benchmark::State& state) {
    run_show_part(state, {"shade.3ds", 1, 1, 450, DRAW_BLUR, {{{0, 79}, {"phong.raw", 1}}}});
}
BENCHMARK(BM_RenderDrawShowShade)->Unit(benchmark::kMicrosecond);

void BM_RenderDrawShowHome(benchmark::State& state) {
    run_show_part(state, {"home.3ds", 3, 3, 1002, DRAW_CLEAR,
                          {{{0, 79}, {"phong.raw", 1}},
                           {{1, 2}, {"home1.raw", 0}},
                           {{5, 7}, {"home3.raw", 0}},
                           {{8, 26}, {"home2.raw", 0}},
                           {{27, 69}, {"home1.raw", 0}}}});
}
BENCHMARK(BM_RenderDrawShowHome)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
