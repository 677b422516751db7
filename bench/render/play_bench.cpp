// One frame of the scene viewer's play on a model of 100,000 faces: the
// world update, the faces gathered through the viewer's looks (each face
// in its own material: half the objects mapped with a texture, half
// environment-shaded), the depth sort, clipping, projection and filling.
// play shows 35 frames per second, so a frame must stay within 28 ms on one
// core to leave the window its share.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/chunk_builder.h"
#include "tools/scene/viewer.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

constexpr int OBJECTS = 10;
constexpr int COLUMNS = 5;
constexpr int RINGS = 50;      // around the tube
constexpr int SEGMENTS = 100;  // around the ring: 2 x 50 x 100 = 10,000 faces per torus
constexpr const char* FOLDER = "/tmp/mode13_play_bench/";

// A torus in file axes (z up) facing the camera at -y, its faces in two
// materials by halves, mapped once around the ring and twice around the tube.
void torus(ChunkBuilder& b, int k) {
    const float radius = 8.0f, tube = 3.2f;
    const std::string name = "torus" + std::to_string(k);
    b.begin(0x4000).str(name);
    b.begin(0x4100);
    b.begin(0x4110).u16(static_cast<uint16_t>(RINGS * SEGMENTS));
    for (int i = 0; i < SEGMENTS; ++i) {
        const double a = 2 * M_PI * i / SEGMENTS;
        for (int j = 0; j < RINGS; ++j) {
            const double t = 2 * M_PI * j / RINGS;
            const double d = radius + tube * std::cos(t);
            b.vec3(static_cast<float>(d * std::cos(a)), static_cast<float>(tube * std::sin(t)),
                   static_cast<float>(d * std::sin(a)));
        }
    }
    b.end();
    b.begin(0x4140).u16(static_cast<uint16_t>(RINGS * SEGMENTS));
    for (int i = 0; i < SEGMENTS; ++i)
        for (int j = 0; j < RINGS; ++j) b.f32(static_cast<float>(i) / SEGMENTS).f32(2.0f * j / RINGS);
    b.end();
    const int faces = 2 * RINGS * SEGMENTS;
    b.begin(0x4120).u16(static_cast<uint16_t>(faces));
    for (int i = 0; i < SEGMENTS; ++i) {
        for (int j = 0; j < RINGS; ++j) {
            const int i1 = (i + 1) % SEGMENTS, j1 = (j + 1) % RINGS;
            const uint16_t v00 = static_cast<uint16_t>(i * RINGS + j), v01 = static_cast<uint16_t>(i * RINGS + j1);
            const uint16_t v10 = static_cast<uint16_t>(i1 * RINGS + j), v11 = static_cast<uint16_t>(i1 * RINGS + j1);
            b.u16(v00).u16(v10).u16(v11).u16(0);
            b.u16(v00).u16(v11).u16(v01).u16(0);
        }
    }
    for (int half = 0; half < 2; ++half) {
        b.begin(0x4130).str("M" + std::to_string((2 * k + half) % (2 * OBJECTS))).u16(static_cast<uint16_t>(faces / 2));
        for (int f = half * faces / 2; f < (half + 1) * faces / 2; ++f) b.u16(static_cast<uint16_t>(f));
        b.end();
    }
    b.end();
    b.end();
    b.end();
}

// The model and its maps; "" when they cannot be written.
std::string write_model() {
    std::remove((std::string(FOLDER) + "model.3ds").c_str());
    if (std::system((std::string("mkdir -p ") + FOLDER).c_str()) != 0) return "";
    // A 64x64 map of coloured tiles for the mapped materials.
    std::vector<uint8_t> rgb(64 * 64 * 3);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            uint8_t* p = &rgb[(y * 64 + x) * 3];
            const bool tile = ((x / 8) + (y / 8)) & 1;
            p[0] = static_cast<uint8_t>(tile ? 230 : 40 + 3 * x);
            p[1] = static_cast<uint8_t>(tile ? 200 : 60 + 2 * y);
            p[2] = static_cast<uint8_t>(tile ? 90 : 160);
        }
    if (!stbi_write_png((std::string(FOLDER) + "tiles.png").c_str(), 64, 64, 3, rgb.data(), 64 * 3)) return "";

    ChunkBuilder b;
    fixture3ds::begin_file(b);
    for (int m = 0; m < 2 * OBJECTS; ++m) {
        b.begin(0xAFFF);
        b.begin(0xA000).str("M" + std::to_string(m)).end();
        b.begin(0xA020).begin(0x0011).u8(static_cast<uint8_t>(60 + 19 * m)).u8(static_cast<uint8_t>(200 - 7 * m)).u8(static_cast<uint8_t>(90 + 8 * m)).end().end();
        if (m % 2 == 0) b.begin(0xA200).begin(0xA300).str("TILES.PNG").end().end();
        b.end();
    }
    for (int k = 0; k < OBJECTS; ++k) torus(b, k);
    fixture3ds::camera(b, "Camera01", {0, -100, 0}, {0, 0, 0}, 0, 35);
    fixture3ds::end_editor(b);

    b.begin(0xB000);
    b.begin(0xB008).u32(0).u32(100).end();
    const int rows = (OBJECTS + COLUMNS - 1) / COLUMNS;
    for (int k = 0; k < OBJECTS; ++k) {
        const float x = (k % COLUMNS - (COLUMNS - 1) * 0.5f) * 24.0f;
        const float z = (k / COLUMNS - (rows - 1) * 0.5f) * 24.0f;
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
    b.end();
    fixture3ds::end_file(b);
    const std::string path = std::string(FOLDER) + "model.3ds";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return "";
    std::fwrite(b.bytes().data(), 1, b.size(), file);
    std::fclose(file);
    return path;
}

void BM_PlayFrame100kFaces(benchmark::State& state) {
    const std::string path = write_model();
    if (path.empty()) {
        state.SkipWithError("cannot write the model");
        return;
    }
    ViewerOptions options;
    options.file = path;
    Viewer viewer{};
    const std::string error = viewer_open(options, &viewer);
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    int frame = viewer.first_frame;
    for (auto _ : state) {
        viewer_draw(&viewer, frame);
        frame = frame >= viewer.last_frame ? viewer.first_frame : frame + 1;
        benchmark::ClobberMemory();
    }
    int64_t faces = 0;
    for (const auto& [object, looks] : viewer.looks.objects) faces += object->face_count;
    state.counters["faces"] = static_cast<double>(faces);
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    viewer_close(&viewer);
}
BENCHMARK(BM_PlayFrame100kFaces)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
BENCHMARK_MAIN();
