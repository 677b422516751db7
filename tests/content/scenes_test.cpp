// The pack's three scenes as the show plays them: written the same on every
// run, loaded by the engine without error, mesh ids as the show's texture
// slot plan, frame ranges that hold every frame played, the engine features
// the scenes exercise, and, through the renderer, pictures that are well
// covered with the outsides of all objects turned to the camera.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "content/pack.h"
#include "content/scenes.h"
#include "render/driver.h"
#include "render/render.h"
#include "scene/scene.h"
#include "show/images.h"

namespace {

namespace fs = std::filesystem;

// How the show plays each scene: which frames, which objects it expects and
// which of their slots are environment-mapped.
struct Plan {
    const char* file;
    std::vector<int32_t> frames;   // every frame number render_draw is given
    std::vector<int32_t> mesh_ids;  // exactly these, or empty: any id below 80
    std::set<int32_t> env_slots;
    int32_t focus_id;       // an object that stays in the picture throughout, or -1
    // Least share of the picture that a frame drawn on a cleared buffer
    // covers. The shade scene's objects are small on purpose: in the show
    // it is drawn over its own blurred trails, which fill the rest.
    double min_coverage;
};

std::vector<int32_t> frames(int32_t first, int32_t step, int32_t last) {
    std::vector<int32_t> list;
    for (int32_t f = first; f <= last; f += step) list.push_back(f);
    return list;
}

std::vector<int32_t> ids(int32_t first, int32_t last) { return frames(first, 1, last); }

std::vector<Plan> plans() {
    std::vector<int32_t> temp = frames(2, 2, 1000);
    temp.insert(temp.begin(), 1);  // the frame drawn before the fade-in
    std::vector<int32_t> home = frames(3, 3, 1002);
    home.insert(home.begin(), 1);
    std::set<int32_t> all_env;
    for (int32_t k = 0; k < 80; ++k) all_env.insert(k);
    return {
        {"temp.3ds", temp, ids(0, 19), {14, 15, 16, 17, 18, 19}, 15, 0.35},
        {"shade.3ds", frames(1, 1, 450), {}, all_env, 0, 0.06},
        {"home.3ds", home, ids(0, 69), {0, 3, 4}, -1, 0.97},
    };
}

const ContentScene& scene_named(const char* file) {
    for (const ContentScene& s : content_scene_list())
        if (std::strcmp(s.file, file) == 0) return s;
    ADD_FAILURE() << "no scene " << file;
    return content_scene_list().front();
}

std::vector<uint8_t> bytes_of(const char* file) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(content_build_scene(scene_named(file), &bytes, &error)) << error;
    return bytes;
}

std::vector<uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A scratch folder removed again at the end of the test.
struct TempDir {
    fs::path path;
    explicit TempDir(const std::string& tag) {
        path = fs::temp_directory_path() /
               ("mode13-scenes-" + tag + "-" + std::to_string(::getpid()));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// A scene loaded by the engine the way render_setup loads it.
struct Loaded {
    Scene* scene = nullptr;
    SceneError world = -1, motion = -1;
    explicit Loaded(const std::vector<uint8_t>& bytes) {
        scn_init(SCN_HIERARCHY | SCN_MORPH | SCN_TRANSFORM);
        scn_alloc_scene(&scene);
        world = scn_load_world_bytes("pack.3ds", bytes.data(), bytes.size(), scene);
        motion = scn_load_motion_bytes("pack.3ds", bytes.data(), bytes.size(), scene);
        scn_set_scene(scene);
    }
    ~Loaded() {
        scn_free_world(scene);
        scn_free_motion(scene);
        std::free(scene);
        scn_init(0);
    }
    std::vector<MeshObject*> objects() const {
        std::vector<MeshObject*> list;
        for (WorldNode* n = scene->world_first; n; n = n->next)
            if (n->type == WORLD_OBJECT) list.push_back(static_cast<MeshObject*>(n->element));
        return list;
    }
};

TEST(PackScenes, TwoRunsWriteTheSameBytes) {
    TempDir first("a"), second("b");
    std::string error;
    ASSERT_TRUE(content_write_scenes(first.path.string(), &error)) << error;
    ASSERT_TRUE(content_write_scenes(second.path.string(), &error)) << error;
    for (const Plan& plan : plans()) {
        std::vector<uint8_t> a = read_file(first.path / plan.file);
        std::vector<uint8_t> b = read_file(second.path / plan.file);
        ASSERT_GT(a.size(), 28u) << plan.file;
        EXPECT_TRUE(a == b) << plan.file;
        EXPECT_EQ(a[28], 3) << plan.file << ": version byte";
        EXPECT_TRUE(a == bytes_of(plan.file)) << plan.file << ": file and memory differ";
    }
}

TEST(PackScenes, EngineLoadsBothHalvesWithMeshIdsAsTheSlotPlan) {
    for (const Plan& plan : plans()) {
        Loaded loaded(bytes_of(plan.file));
        EXPECT_EQ(loaded.world, 0) << plan.file << ": " << scn_error_text(loaded.world);
        EXPECT_EQ(loaded.motion, 0) << plan.file << ": " << scn_error_text(loaded.motion);
        std::vector<int32_t> mesh_ids;
        for (MeshObject* o : loaded.objects())
            if (!(o->flags & OBJ_DUMMY)) mesh_ids.push_back(o->id);
        std::sort(mesh_ids.begin(), mesh_ids.end());
        if (!plan.mesh_ids.empty()) {
            EXPECT_EQ(mesh_ids, plan.mesh_ids) << plan.file;
        } else {
            ASSERT_FALSE(mesh_ids.empty()) << plan.file;
            EXPECT_LT(mesh_ids.back(), 80) << plan.file;
        }
        WorldNode* camera = nullptr;
        scn_find_by_name("Camera01", &camera);
        ASSERT_NE(camera, nullptr) << plan.file;
        EXPECT_EQ(camera->type, WORLD_CAMERA) << plan.file;
        // The camera has its target node: a camera-target motion node.
        bool has_target = false;
        for (MotionNode* n = loaded.scene->motion_first; n; n = n->next)
            has_target |= n->type == KEY_CAMERA_TARGET && n->element == camera->element;
        EXPECT_TRUE(has_target) << plan.file;
    }
}

TEST(PackScenes, FrameRangeHoldsEveryFramePlayed) {
    for (const Plan& plan : plans()) {
        Loaded loaded(bytes_of(plan.file));
        for (int32_t f : plan.frames) {
            ASSERT_EQ(scn_set_frame(static_cast<float>(f)), 0) << plan.file << " frame " << f;
        }
    }
}

// Over all three scenes the engine's features each come into play at the
// frames the show draws.
TEST(PackScenes, TogetherTheyUseTheEnginesFeatures) {
    bool dummy_parent = false, pivot = false, tcb = false, ease = false, loop = false;
    bool hidden_then_shown = false, morphing = false;
    for (const Plan& plan : plans()) {
        Loaded loaded(bytes_of(plan.file));
        std::map<int32_t, MeshObject*> by_id;
        for (MeshObject* o : loaded.objects()) {
            by_id[o->id] = o;
            pivot |= o->pivot.x != 0 || o->pivot.y != 0 || o->pivot.z != 0;
        }
        for (MotionNode* n = loaded.scene->motion_first; n; n = n->next) {
            if (n->type == KEY_OBJECT && n->child &&
                (static_cast<MeshObject*>(n->element)->flags & OBJ_DUMMY))
                dummy_parent = true;
            for (int32_t s = 0; s < scn_track_slot_count(n->type); ++s) {
                Track* t = n->tracks[s];
                if (!t) continue;
                loop |= t->mode == TRACK_LOOP;
                for (TrackKey* k = t->first; k; k = k->next) {
                    tcb |= k->tension != 0 || k->continuity != 0 || k->bias != 0;
                    ease |= k->ease_to != 0 || k->ease_from != 0;
                }
            }
        }
        std::map<int32_t, std::set<bool>> hidden_states;
        for (int32_t f : plan.frames) {
            scn_set_frame(static_cast<float>(f));
            ASSERT_EQ(scn_update(), 0);
            for (MeshObject* o : loaded.objects()) {
                hidden_states[o->id].insert((o->flags & OBJ_HIDDEN) != 0);
                if ((o->flags & OBJ_MORPH) && o->morph.from != o->morph.to && o->morph.alpha > 0 &&
                    o->morph.alpha < 1) {
                    MeshObject* from = by_id[o->morph.from];
                    MeshObject* to = by_id[o->morph.to];
                    ASSERT_TRUE(from && to) << plan.file;
                    EXPECT_EQ(from->vertex_count, o->vertex_count);
                    EXPECT_EQ(to->vertex_count, o->vertex_count);
                    EXPECT_EQ(from->face_count, o->face_count);
                    EXPECT_EQ(to->face_count, o->face_count);
                    morphing = true;
                }
            }
        }
        for (const auto& [id, states] : hidden_states) hidden_then_shown |= states.size() == 2;
    }
    EXPECT_TRUE(dummy_parent);
    EXPECT_TRUE(pivot);
    EXPECT_TRUE(tcb);
    EXPECT_TRUE(ease);
    EXPECT_TRUE(loop);
    EXPECT_TRUE(hidden_then_shown);
    EXPECT_TRUE(morphing);
}

// ---------------------------------------------------------------------------
// Through the renderer

// Fills the slots the scene's objects use with an opaque texture (no texel
// 0, so every drawn pixel shows) and the plan's mapping modes.
void fill_slots(const Plan& plan) {
    for (int32_t k = 0; k < TEXTURE_SLOT_COUNT; ++k) {
        for (int32_t t = 0; t < TEXTURE_SIZE; ++t)
            texture_slots[k].texels[t] = static_cast<uint8_t>(1 + (t + k) % 255);
        texture_slots[k].env_mapped = plan.env_slots.count(k) ? 1 : 0;
    }
}

using Key = std::tuple<long, long, long>;
Key weld_key(const Vec3& p) {
    return {std::lround(p.x * 64), std::lround(p.y * 64), std::lround(p.z * 64)};
}

// A mesh is closed when, with coinciding points welded, every edge belongs
// to exactly two faces (seams and poles repeat points at one place).
bool is_closed(const MeshObject* o) {
    std::map<std::pair<Key, Key>, int> edges;
    for (int32_t i = 0; i < o->face_count; ++i) {
        const Face& f = o->faces[i];
        Key k[3] = {weld_key(f.va->position), weld_key(f.vb->position), weld_key(f.vc->position)};
        for (int e = 0; e < 3; ++e) {
            Key a = k[e], b = k[(e + 1) % 3];
            if (a == b) continue;
            ++edges[std::minmax(a, b)];
        }
    }
    for (const auto& [edge, count] : edges)
        if (count != 2) return false;
    return !edges.empty();
}

Vec3 cross_of(const Face& f) {
    const Vec3& a = f.va->transformed;
    const Vec3& b = f.vb->transformed;
    const Vec3& c = f.vc->transformed;
    Vec3 e1{b.x - a.x, b.y - a.y, b.z - a.z}, e2{c.x - a.x, c.y - a.y, c.z - a.z};
    return {e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
}

// Which way each object shows itself to the camera, in the camera space the
// renderer draws from. The filler draws a face whose corners run
// counter-clockwise on the screen, which in camera space (x right, y up, z
// into the picture) is a face whose (b - a) x (c - a) points away from the
// eye. So a closed shape wound outwards has a negative signed volume there,
// and the front of an open surface (walls, floors, the ground) is what the
// camera sees when (b - a) x (c - a) . a > 0 for its faces.
void expect_outsides_shown(const Plan& plan, int32_t frame, const MeshObject* o, bool closed) {
    if (closed) {
        double volume = 0, scale = 0;
        for (int32_t i = 0; i < o->face_count; ++i) {
            const Face& f = o->faces[i];
            Vec3 n = cross_of(f);
            volume += static_cast<double>(f.va->transformed.x) * n.x + f.va->transformed.y * n.y +
                      f.va->transformed.z * n.z;
            scale += std::sqrt(static_cast<double>(n.x) * n.x + n.y * n.y + n.z * n.z);
        }
        // A collapsed shape (a hidden morph shape, a window not yet unrolled)
        // draws nothing either way.
        if (scale < 1e-3) return;
        EXPECT_LT(volume, 0.0) << plan.file << " frame " << frame << ": " << o->name
                               << " shows its inside";
        return;
    }
    for (int32_t i = 0; i < o->face_count; ++i) {
        const Face& f = o->faces[i];
        Vec3 n = cross_of(f);
        double len = std::sqrt(static_cast<double>(n.x) * n.x + n.y * n.y + n.z * n.z);
        if (len < 1e-4) continue;
        const Vec3& a = f.va->transformed;
        double side = (n.x * a.x + n.y * a.y + n.z * a.z) / len;
        // Faces the eye sees edge-on, or that lie behind it, decide nothing.
        if (std::fabs(side) < 1e-2 || (a.z < 0 && f.vb->transformed.z < 0 && f.vc->transformed.z < 0))
            continue;
        EXPECT_GT(side, 0.0) << plan.file << " frame " << frame << ": " << o->name << " face "
                             << i << " is seen from behind";
        if (side <= 0) return;  // one report per object and frame
    }
}

TEST(PackScenes, EveryPlayedFrameIsCoveredAndShowsOutsides) {
    TempDir dir("render");
    std::string error;
    ASSERT_TRUE(content_write_scenes(dir.path.string(), &error)) << error;
    for (const Plan& plan : plans()) {
        fill_slots(plan);
        std::string path = (dir.path / plan.file).string();
        render_setup(path.c_str());
        ASSERT_TRUE(render_state.loaded) << plan.file;
        Camera* camera = render_state.camera;
        ASSERT_NE(camera, nullptr) << plan.file;

        std::vector<const MeshObject*> objects;
        std::vector<bool> closed;
        const MeshObject* focus = nullptr;
        for (WorldNode* n = render_state.scene->world_first; n; n = n->next) {
            if (n->type != WORLD_OBJECT) continue;
            auto* o = static_cast<const MeshObject*>(n->element);
            if (o->flags & OBJ_DUMMY) continue;
            objects.push_back(o);
            closed.push_back(is_closed(o));
            if (o->id == plan.focus_id) focus = o;
        }
        double least = 1.0;
        int32_t least_frame = 0;
        for (size_t i = 0; i < plan.frames.size(); ++i) {
            int32_t frame = plan.frames[i];
            render_draw(frame, DRAW_CLEAR);
            int covered = 0;
            for (int p = 0; p < FRAME_SIZE; ++p) covered += render_buffer[p] != 0;
            double share = static_cast<double>(covered) / FRAME_SIZE;
            if (share < least) {
                least = share;
                least_frame = frame;
            }
            if (focus) {
                // The focus object's middle projects inside the picture.
                Vec3 mid{0, 0, 0};
                for (int32_t v = 0; v < focus->vertex_count; ++v) {
                    mid.x += focus->vertices[v].transformed.x / focus->vertex_count;
                    mid.y += focus->vertices[v].transformed.y / focus->vertex_count;
                    mid.z += focus->vertices[v].transformed.z / focus->vertex_count;
                }
                ASSERT_GT(mid.z, 0.0f) << plan.file << " frame " << frame;
                float x = 160 + camera->scale_x * mid.x / mid.z;
                float y = 100 - camera->scale_y * mid.y / mid.z;
                EXPECT_TRUE(x > 0 && x < 320 && y > 0 && y < 200)
                    << plan.file << " frame " << frame << ": " << focus->name << " at " << x
                    << ", " << y;
            }
            if (i % 10 == 0) {
                for (size_t k = 0; k < objects.size(); ++k)
                    expect_outsides_shown(plan, frame, objects[k], closed[k]);
            }
        }
        EXPECT_GE(least, plan.min_coverage)
            << plan.file << ": only " << least * 100 << "% covered at frame " << least_frame;
        render_teardown();
    }
}

}  // namespace
