// Load time against the size of files with very many elements and nodes: a
// chain of nested dummy nodes, each with an instance name and a track, and a
// world of many named materials and meshes whose material groups and nodes
// look them up by name. The times grow linearly with the count (the fitted
// complexity is printed as "BigO"); a search of the list per node would make
// them grow with its square.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "scene/scene.h"
#include "tests/support/chunk_builder.h"

namespace {

using namespace fixture3ds;

std::string numbered(const char* prefix, int i) {
    std::string text(prefix);
    text += std::to_string(i);
    return text;
}

std::vector<uint8_t> nested_nodes(int count) {
    ChunkBuilder b;
    begin_file(b);
    mesh(b, "Box", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2, 0}});
    end_editor(b);
    b.begin(0xB000);
    b.begin(0xB008).u32(0).u32(100).end();
    for (int i = 0; i < count; ++i) {
        begin_node(b, 0xB002, i & 0x7FFF, "$$$DUMMY", static_cast<int16_t>(i == 0 ? -1 : (i - 1) & 0x7FFF));
        b.begin(0xB011).str(numbered("D", i)).end();
        b.begin(0xB020);
        track_header(b, 0, 1);
        key_header(b, 0);
        b.vec3(1, 0, 0);
        b.end();
        b.end();
    }
    b.end();
    end_file(b);
    return b.bytes();
}

std::vector<uint8_t> many_named(int count) {
    ChunkBuilder b;
    begin_file(b);
    for (int i = 0; i < count; ++i) material(b, numbered("M", i));
    for (int i = 0; i < count; ++i) {
        b.begin(0x4000).str(numbered("O", i)).begin(0x4100);
        b.begin(0x4110).u16(3).vec3(0, 0, 0).vec3(1, 0, 0).vec3(0, 1, 0).end();
        b.begin(0x4120).u16(1).u16(0).u16(1).u16(2).u16(0);
        b.begin(0x4130).str(numbered("M", count - 1 - i)).u16(1).u16(0).end();
        b.end().end().end();
    }
    end_editor(b);
    b.begin(0xB000);
    b.begin(0xB008).u32(0).u32(100).end();
    for (int i = count - 1; i >= 0; --i) {
        begin_node(b, 0xB002, -1, numbered("O", i), -1);
        b.end();
    }
    b.end();
    end_file(b);
    return b.bytes();
}

void load(benchmark::State& state, const std::vector<uint8_t>& bytes) {
    for (auto _ : state) {
        scn_init(SCN_HIERARCHY | SCN_MORPH | SCN_TRANSFORM);
        Scene* scene = nullptr;
        if (scn_alloc_scene(&scene) != SCN_OK) {
            state.SkipWithError("out of memory");
            return;
        }
        bool ok = scn_load_world_bytes("file.3ds", bytes.data(), bytes.size(), scene) == SCN_OK &&
                  scn_load_motion_bytes("file.3ds", bytes.data(), bytes.size(), scene) == SCN_OK;
        if (scene->world_first) scn_free_world(scene);
        if (scene->motion_first) scn_free_motion(scene);
        std::free(scene);
        if (!ok) {
            state.SkipWithError("the file did not load");
            return;
        }
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(state.iterations() * int64_t(bytes.size()));
}

void BM_LoadNestedNodes(benchmark::State& state) {
    load(state, nested_nodes(int(state.range(0))));
}
BENCHMARK(BM_LoadNestedNodes)->RangeMultiplier(2)->Range(5000, 160000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_LoadManyNamedElements(benchmark::State& state) {
    load(state, many_named(int(state.range(0))));
}
BENCHMARK(BM_LoadManyNamedElements)->RangeMultiplier(2)->Range(2500, 40000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
