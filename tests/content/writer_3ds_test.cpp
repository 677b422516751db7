// The 3DS writer: byte layout of the chunk tree, what the engine's reader
// makes of a small written scene, and the scenes the writer refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "content/scenes.h"
#include "content/writer_3ds.h"
#include "scene/scene.h"

namespace {

// Reads low byte first and checks no bounds, so a caller must know that at + 1 lies inside the
// buffer; the chunk walkers make sure of a whole six-byte header before they read one.
uint16_t u16_at(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

uint32_t u32_at(const std::vector<uint8_t>& b, size_t at) {
    // The bytes are widened to uint32_t before they are shifted: as a plain int, a top byte of
    // 0x80 or more moved up by 24 would run into the sign bit.
    return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
           (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// Offset of the first chunk with this id whose header starts at or after
// from, found by walking the tree (containers listed here are entered).
bool find_chunk(const std::vector<uint8_t>& b, size_t from, size_t end, uint16_t id,
                size_t* at) {
    // A chunk whose id is not listed here is stepped over whole, so an id nested inside such a
    // chunk is never found.
    static const uint16_t containers[] = {0x4D4D, 0x3D3D, 0x4000, 0x4100, 0x4120, 0xB000,
                                          0xB001, 0xB002, 0xB003, 0xB004, 0xB005, 0xB006,
                                          0xB007, 0xAFFF, 0x4600};
    size_t p = from;
    while (p + 6 <= end) {
        uint16_t cid = u16_at(b, p);
        uint32_t len = u32_at(b, p + 2);
        // A length below 6 could leave the walk standing still, and one past the end would lead it
        // out of the buffer, so either ends the search at this level as not found.
        if (len < 6 || p + len > end) return false;
        // The id is compared before the chunk is entered, so a container can itself be the result
        // and a parent is found before a child with the same id.
        if (cid == id) {
            *at = p;
            return true;
        }
        for (uint16_t c : containers) {
            if (c != cid) continue;
            // Named objects and node headers carry data before their children.
            size_t inner = p + 6;
            // A named object begins with its zero-terminated name. Should the zero be missing,
            // inner ends up past the chunk and the nested search finds nothing.
            if (cid == 0x4000) {
                while (inner < p + len && b[inner] != 0) ++inner;
                ++inner;
            } else if (cid == 0x4120) {
                // The face list holds a u16 count and eight bytes per face ahead of its children:
                // with one face that is 2 + 8 = 10 bytes to pass.
                inner += 2 + 8u * u16_at(b, p + 6);
            } else if (cid == 0x4600) {
                // The light's position, three floats, comes before its children.
                inner += 12;
            }
            // A miss inside this container does not end the search; the walk goes on with the next
            // sibling.
            if (find_chunk(b, inner, p + len, id, at)) return true;
        }
        p += len;
    }
    return false;
}

// A scene record from the engine, released with its lists.
struct Loaded {
    // The record owns the scene and its destructor frees it, so a copy of this object would free
    // the same scene twice.
    Scene* scene = nullptr;
    // Both start as errors, as 0 is what a successful load returns.
    SceneError world = -1, motion = -1;
    explicit Loaded(const std::vector<uint8_t>& bytes) {
        // The engine's flags are global and are set before loading. The scene is made current
        // last, because lookups such as scn_find_by_name take no scene argument. Two of these
        // objects alive at once would therefore get in each other's way.
        scn_init(SCN_HIERARCHY | SCN_MORPH | SCN_TRANSFORM);
        scn_alloc_scene(&scene);
        world = scn_load_world_bytes("writer.3ds", bytes.data(), bytes.size(), scene);
        motion = scn_load_motion_bytes("writer.3ds", bytes.data(), bytes.size(), scene);
        scn_set_scene(scene);
    }
    ~Loaded() {
        // The lists hang off the scene record, so they go first and the record itself last.
        scn_free_world(scene);
        scn_free_motion(scene);
        std::free(scene);
        scn_init(0);
    }
    // Returns null for an unknown name. The pointer is untyped, so the caller must cast it to the
    // kind that the name stands for, and it is good only while this object lives.
    void* element(const char* name) const {
        WorldNode* node = nullptr;
        scn_find_by_name(name, &node);
        return node ? node->element : nullptr;
    }
    // Searches by the node id from the file, which is not the object's id: the triangle is node 5
    // here but mesh object 1.
    MotionNode* motion_node(int32_t id) const {
        for (MotionNode* n = scene->motion_first; n; n = n->next)
            if (n->id == id) return n;
        return nullptr;
    }
};

// One material with a texture map, a triangle that names it, a camera, an
// omni and a spot light; a dummy
// with the triangle as its child, pivot, looping position with spline
// parameters, rotation, scale, hide and morph tracks.
W3dsScene small_scene() {
    // The tests rely on positions in these lists: nodes[0] is the dummy, [1] the triangle, [2] the
    // camera and [3] its target. A new entry belongs at the end, or the refusal cases spoil the
    // wrong one.
    W3dsScene s{};
    W3dsMaterial red{};
    red.name = "Red";
    red.diffuse[0] = 1;
    red.shininess = 40;
    red.shading = 3;
    red.two_sided = true;
    red.texture = {"bricks.tga", 0x12, 2, 3, 0.5f, 0.25f, 45};
    s.materials.push_back(red);

    W3dsMesh tri{};
    tri.name = "Tri";
    // The first point equals the mesh origin set below, so it lands on zero once the origin is
    // taken off, which makes the expected positions easy to work out by hand.
    tri.points = {{1, 2, 3}, {2, 2, 3}, {1, 5, 3}};
    tri.faces = {{0, 1, 2, 0x18}};
    // One pair per point; a fourth pair for these three points would make the writer refuse the
    // scene.
    tri.uvs = {{0.5f, 0.25f}, {0, 0}, {0, 0}};
    tri.groups = {{"Red", {0}}};
    tri.has_matrix = true;
    tri.axes[0] = {1, 0, 0};
    tri.axes[1] = {0, 1, 0};
    tri.axes[2] = {0, 0, 1};
    tri.origin = {1, 2, 3};
    s.meshes.push_back(tri);

    s.cameras.push_back({"Camera01", {0, -10, 2}, {0, 0, 0}, 0, 50});
    W3dsLight omni{};
    omni.name = "Omni01";
    omni.color[0] = 1;
    omni.color[1] = 0.5f;
    s.lights.push_back(omni);
    W3dsLight spot{};
    spot.name = "Spot01";
    spot.position = {1, 2, 3};
    spot.spot = true;
    spot.target = {4, 5, 6};
    spot.hotspot = 20;
    spot.falloff = 30;
    s.lights.push_back(spot);
    s.frame_start = 0;
    s.frame_end = 100;

    W3dsNode root{};
    root.chunk = W3DS_NODE_OBJECT;
    root.id = 0;
    root.parent = -1;
    // This name marks a node that has no mesh behind it. The instance name is then what the engine
    // knows the object by, and the writer refuses such a node without one.
    root.name = "$$$DUMMY";
    root.instance = "Root";
    root.position.keys = {w3ds_key(0, 10, 20, 30)};
    root.scale.keys = {w3ds_key(0, 1, 1, 1)};
    s.nodes.push_back(root);

    W3dsNode node{};
    node.chunk = W3DS_NODE_OBJECT;
    node.id = 5;
    // The parent is named by node id and has to stand earlier in the list.
    node.parent = 0;
    node.name = "Tri";
    node.flags = W3DS_NODE_HIDDEN;
    node.has_pivot = true;
    node.pivot = {0.5f, 0, 0};
    node.position.flags = W3DS_TRACK_LOOP;
    // Tension, bias and ease from are set while continuity and ease to stay zero, so the written
    // key has gaps in its parameter bits and shows that a zero value is left out.
    node.position.keys = {w3ds_ease(w3ds_tcb(w3ds_key(0, 1, 2, 3), 0.25f, 0, -0.5f), 0, 0.3f),
                          w3ds_key(40, 1, 2, 3)};
    node.rotation.keys = {w3ds_rotation_key(0, 0, 0, 0, 1), w3ds_rotation_key(20, 1.5f, 0, 0, 1)};
    node.scale.keys = {w3ds_key(0, 1, 1, 1)};
    // The second argument does not reach the file, where a hide key is just a frame and a zero
    // word; the keys act as switches at frames 10 and 20.
    node.hide.keys = {w3ds_key(10, 0), w3ds_key(20, 0)};
    // The morph target is the triangle itself, so the vertex and face counts agree without a
    // second mesh.
    node.morph.keys = {w3ds_morph_key(0, "Tri")};
    s.nodes.push_back(node);

    W3dsNode cam{};
    cam.chunk = W3DS_NODE_CAMERA;
    cam.id = 6;
    cam.parent = -1;
    cam.name = "Camera01";
    cam.position.keys = {w3ds_key(0, 0, -10, 2)};
    s.nodes.push_back(cam);
    // The copy keeps the name "Camera01", which ties the target to its camera. The id has to
    // change, since the writer refuses an id used twice.
    W3dsNode aim = cam;
    aim.chunk = W3DS_NODE_CAMERA_TARGET;
    aim.id = 7;
    aim.position.keys = {w3ds_key(0, 0, 0, 0)};
    s.nodes.push_back(aim);
    return s;
}

TEST(Writer3ds, ChunkBytesAreLittleEndianWithTheWholeLength) {
    Chunk3ds outer = w3ds_chunk(0x4D4D);
    Chunk3ds inner = w3ds_chunk(0x0002);
    w3ds_put_u16(&inner, 0x1234);
    w3ds_put_u32(&inner, 0x89ABCDEF);
    w3ds_put_float(&inner, 1.0f);
    w3ds_put_string(&inner, "ab");
    w3ds_put_i16(&inner, -2);
    // push_back copies the inner chunk, so it must be filled before this line; bytes put into it
    // later would not reach outer.
    outer.children.push_back(inner);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(w3ds_serialize(outer, &bytes));
    const std::vector<uint8_t> expected = {
        0x4D, 0x4D, 27, 0, 0, 0,                     // outer: 6 + 21
        0x02, 0x00, 21, 0, 0, 0,                     // inner: 6 + 15
        0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x89,          // u16, u32
        0x00, 0x00, 0x80, 0x3F, 'a', 'b', 0,         // 1.0f, "ab"
        0xFE, 0xFF,                                  // -2
    };
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(w3ds_chunk_size(outer), 27u);
}

TEST(Writer3ds, FileStartsWithVersionThreeAtOffset28) {
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(w3ds_write(small_scene(), &bytes, &error)) << error;
    ASSERT_GT(bytes.size(), 28u);
    EXPECT_EQ(u16_at(bytes, 0), 0x4D4D);
    EXPECT_EQ(u32_at(bytes, 2), bytes.size());
    // Offset 28 is the main header (6), the version chunk (10), the editor header (6) and the mesh
    // version's header (6), so this is the low byte of the mesh version's value.
    EXPECT_EQ(bytes[28], 3);
}

TEST(Writer3ds, HideKeysAreFrameAndFlagWordOnly) {
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(w3ds_write(small_scene(), &bytes, &error)) << error;
    size_t at = 0;
    ASSERT_TRUE(find_chunk(bytes, 0, bytes.size(), 0xB029, &at));
    // Header: flags, 8 unused bytes, u32 count; then per key u32 frame, u16 0.
    EXPECT_EQ(u32_at(bytes, at + 2), 6u + 14u + 2u * 6u);
    // The count sits behind the flags and unused bytes, at 6 + 2 + 8 = 16 from the chunk's start.
    // The first key then starts at 20 and, being six bytes long, puts the second at 26.
    EXPECT_EQ(u32_at(bytes, at + 6 + 10), 2u);
    EXPECT_EQ(u32_at(bytes, at + 20), 10u);
    EXPECT_EQ(u16_at(bytes, at + 24), 0u);
    EXPECT_EQ(u32_at(bytes, at + 26), 20u);
}

TEST(Writer3ds, KeyAnnouncesEachNonZeroParameterInBitOrder) {
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(w3ds_write(small_scene(), &bytes, &error)) << error;
    size_t at = 0;
    ASSERT_TRUE(find_chunk(bytes, 0, bytes.size(), 0xB020, &at));
    // The dummy's position track comes first: one key without parameters.
    ASSERT_TRUE(find_chunk(bytes, at + u32_at(bytes, at + 2), bytes.size(), 0xB020, &at));
    // The second search starts where the first track ends. Chunks lie back to back, so that offset
    // is a chunk header even when it belongs to the next node, and the walk carries on from there.
    EXPECT_EQ(u16_at(bytes, at + 6), W3DS_TRACK_LOOP);
    size_t key = at + 6 + 14;
    EXPECT_EQ(u32_at(bytes, key), 0u);
    // Tension (bit 0), bias (bit 2) and ease from (bit 4), in that order.
    EXPECT_EQ(u16_at(bytes, key + 4), 0x15);
    float params[3];
    // Copied rather than read through a float pointer, as the offset in the byte vector need not
    // be aligned for a float.
    std::memcpy(params, &bytes[key + 6], sizeof params);
    EXPECT_FLOAT_EQ(params[0], 0.25f);
    EXPECT_FLOAT_EQ(params[1], -0.5f);
    EXPECT_FLOAT_EQ(params[2], 0.3f);
}

TEST(Writer3ds, EngineReadsTheWrittenScene) {
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(w3ds_write(small_scene(), &bytes, &error)) << error;
    Loaded loaded(bytes);
    ASSERT_EQ(loaded.world, 0) << scn_error_text(loaded.world);
    ASSERT_EQ(loaded.motion, 0) << scn_error_text(loaded.motion);

    // Creation order across kinds: material 0, mesh 1, camera 2, light 3.
    auto* red = static_cast<Material*>(loaded.element("Red"));
    auto* tri = static_cast<MeshObject*>(loaded.element("Tri"));
    auto* camera = static_cast<Camera*>(loaded.element("Camera01"));
    auto* omni = static_cast<Light*>(loaded.element("Omni01"));
    auto* root = static_cast<MeshObject*>(loaded.element("Root"));
    ASSERT_TRUE(red && tri && camera && omni && root);
    EXPECT_EQ(red->id, 0);
    EXPECT_EQ(tri->id, 1);
    EXPECT_EQ(camera->id, 2);
    EXPECT_EQ(omni->id, 3);
    EXPECT_NEAR(red->diffuse.x, 1.0f, 1e-6);
    // The file holds a percentage: 40 comes back as 0.4.
    EXPECT_NEAR(red->shininess, 0.4f, 1e-6);
    EXPECT_EQ(red->shading, SHADE_PHONG);
    EXPECT_EQ(red->flags, MAT_TWOSIDED);
    ASSERT_NE(red->texture.file, nullptr);
    EXPECT_STREQ(red->texture.file, "bricks.tga");
    EXPECT_EQ(red->texture.flags, 0x12u);
    EXPECT_FLOAT_EQ(red->texture.u_scale, 2);
    EXPECT_FLOAT_EQ(red->texture.v_scale, 3);
    EXPECT_FLOAT_EQ(red->texture.u_offset, 0.5f);
    EXPECT_FLOAT_EQ(red->texture.v_offset, 0.25f);
    EXPECT_FLOAT_EQ(red->texture.angle, 45);
    EXPECT_EQ(red->reflection.file, nullptr);

    auto* spot = static_cast<Light*>(loaded.element("Spot01"));
    ASSERT_NE(spot, nullptr);
    EXPECT_EQ(spot->id, 4);
    EXPECT_EQ(spot->kind, LIGHT_SPOT);
    // The reader exchanges y and z: the position (1, 2, 3) becomes (1, 3, 2) and the target (4, 5,
    // 6) becomes (4, 6, 5).
    EXPECT_FLOAT_EQ(spot->position.y, 3);
    EXPECT_FLOAT_EQ(spot->target.z, 5);
    EXPECT_FLOAT_EQ(spot->hotspot, 20);
    EXPECT_FLOAT_EQ(spot->falloff, 30);

    // Points: minus the mesh origin (1, 2, 3), y and z exchanged, minus the
    // pivot (0.5, 0, 0).
    ASSERT_EQ(tri->vertex_count, 3);
    ASSERT_EQ(tri->face_count, 1);
    // The third point, traced: (1, 5, 3) less the origin is (0, 3, 0), exchanged it is (0, 0, 3),
    // and less the pivot it is (-0.5, 0, 3).
    const float expected[3][3] = {{-0.5f, 0, 0}, {0.5f, 0, 0}, {-0.5f, 0, 3}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(tri->vertices[i].position.x, expected[i][0], 1e-5) << i;
        EXPECT_NEAR(tri->vertices[i].position.y, expected[i][1], 1e-5) << i;
        EXPECT_NEAR(tri->vertices[i].position.z, expected[i][2], 1e-5) << i;
    }
    // Mapping coordinates come back in texels of a 256-wide texture: 0.5 * 256 = 128 and 0.25 *
    // 256 = 64.
    EXPECT_FLOAT_EQ(tri->vertices[0].u, 128.0f);
    EXPECT_FLOAT_EQ(tri->vertices[0].v, 64.0f);
    EXPECT_EQ(tri->faces[0].c, 2);
    EXPECT_EQ(tri->faces[0].flags, FACE_WRAP_U | FACE_WRAP_V);
    EXPECT_EQ(tri->faces[0].material_id, 0);
    // The hidden flag was set on the motion node, yet it shows on the mesh object.
    EXPECT_TRUE(tri->flags & OBJ_DISPLAY_HIDDEN);

    EXPECT_FLOAT_EQ(camera->fov, 46.0f);
    EXPECT_FLOAT_EQ(camera->position.y, 2.0f);
    EXPECT_FLOAT_EQ(camera->position.z, -10.0f);
    EXPECT_NEAR(omni->color.y, 0.5f, 1e-6);

    EXPECT_FLOAT_EQ(loaded.scene->frame_start, 0.0f);
    EXPECT_FLOAT_EQ(loaded.scene->frame_end, 100.0f);

    // The dummy takes 1024 + its node id and parents the triangle.
    EXPECT_EQ(root->id, 1024);
    EXPECT_TRUE(root->flags & OBJ_DUMMY);
    // Two numberings meet here: the object's parent is the dummy's object id, 1024 + 0, while the
    // motion node's parent further down carries the file's node id, 0.
    EXPECT_EQ(tri->parent, 1024);
    MotionNode* node = loaded.motion_node(5);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->type, KEY_OBJECT);
    ASSERT_NE(node->parent, nullptr);
    EXPECT_EQ(node->parent->id, 0);

    Track* position = node->tracks[0];
    ASSERT_NE(position, nullptr);
    EXPECT_EQ(position->mode, TRACK_LOOP);
    EXPECT_EQ(position->key_count, 2);
    EXPECT_FLOAT_EQ(position->first->tension, 0.25f);
    EXPECT_FLOAT_EQ(position->first->bias, -0.5f);
    EXPECT_FLOAT_EQ(position->first->ease_from, 0.3f);
    EXPECT_FLOAT_EQ(position->first->continuity, 0.0f);
    EXPECT_FLOAT_EQ(position->first->value.f[1], 3.0f);  // file z lands in y

    Track* rotation = node->tracks[2];
    ASSERT_NE(rotation, nullptr);
    EXPECT_EQ(rotation->key_count, 2);
    EXPECT_FLOAT_EQ(rotation->first->next->frame, 20.0f);

    Track* morph = node->tracks[3];
    ASSERT_NE(morph, nullptr);
    // The file names the morph target; after loading the key holds that mesh's object id.
    EXPECT_EQ(morph->first->value.i[0], tri->id);

    Track* hide = node->tracks[4];
    ASSERT_NE(hide, nullptr);
    ASSERT_EQ(hide->key_count, 2);
    // No state is stored in the file, so the reader makes it by switching at each key: hidden from
    // frame 10, shown again from frame 20.
    EXPECT_EQ(hide->first->value.i[0], 1);
    EXPECT_EQ(hide->first->next->value.i[0], 0);
    EXPECT_FLOAT_EQ(hide->first->next->frame, 20.0f);

    MotionNode* aim = loaded.motion_node(7);
    ASSERT_NE(aim, nullptr);
    EXPECT_EQ(aim->type, KEY_CAMERA_TARGET);
    // The target node gets no element of its own but shares the camera's, found through the common
    // name.
    EXPECT_EQ(aim->element, camera);
}

TEST(Writer3ds, RefusesScenesTheFileCannotHold) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing; each gets the
        // scene to change as its argument.
        void (*spoil)(W3dsScene*);
    };
    // Several cases sit just past a limit: face index 3 with points 0 to 2, and 65536 points where
    // a 16-bit count ends at 65535.
    const Case cases[] = {
        {"face index past the points", [](W3dsScene* s) { s->meshes[0].faces[0].c = 3; }},
        {"mesh without points", [](W3dsScene* s) { s->meshes[0].points.clear(); }},
        {"mesh without faces", [](W3dsScene* s) { s->meshes[0].faces.clear(); }},
        {"more mapping coordinates than points",
         [](W3dsScene* s) { s->meshes[0].uvs.push_back({0, 0}); }},
        {"material group names no material",
         [](W3dsScene* s) { s->meshes[0].groups[0].material = "Blue"; }},
        {"material group face out of range",
         [](W3dsScene* s) { s->meshes[0].groups[0].faces = {1}; }},
        {"point count above 65535",
         [](W3dsScene* s) { s->meshes[0].points.resize(65536, W3dsVec{0, 0, 0}); }},
        {"parent written after its child", [](W3dsScene* s) { s->nodes[1].parent = 7; }},
        {"node id used twice", [](W3dsScene* s) { s->nodes[2].id = 5; }},
        {"key frames decrease",
         [](W3dsScene* s) { s->nodes[1].position.keys[1].frame = 0; s->nodes[1].position.keys[0].frame = 3; }},
        {"key frame above 65535", [](W3dsScene* s) { s->nodes[1].position.keys[1].frame = 70000; }},
        {"morph key names no mesh", [](W3dsScene* s) { s->nodes[1].morph.keys[0].target = "Nope"; }},
        {"morph shape with other counts",
         [](W3dsScene* s) {
             // A copy with one more point, 4 against 3, under a new name, so the morph key finds
             // its target and the counts are what differs.
             W3dsMesh other = s->meshes[0];
             other.name = "Quad";
             other.points.push_back({0, 0, 1});
             s->meshes.push_back(other);
             s->nodes[1].morph.keys.push_back(w3ds_morph_key(30, "Quad"));
         }},
        {"morph on a dummy", [](W3dsScene* s) { s->nodes[0].morph.keys = {w3ds_morph_key(0, "Tri")}; }},
        {"frame range reversed", [](W3dsScene* s) { s->frame_start = 200; }},
        {"name longer than the readers take",
         [](W3dsScene* s) { s->meshes[0].name = std::string(64, 'x'); }},
        {"name with a zero byte", [](W3dsScene* s) { s->lights[0].name = std::string("Om\0ni", 5); }},
        {"empty name", [](W3dsScene* s) { s->materials[0].name.clear(); }},
        {"object node names no mesh", [](W3dsScene* s) { s->nodes[1].name = "Camera01"; }},
        {"camera node names no camera", [](W3dsScene* s) { s->nodes[2].name = "Tri"; }},
        {"dummy without an instance name", [](W3dsScene* s) { s->nodes[0].instance.clear(); }},
    };
    for (const Case& c : cases) {
        // Built anew for every case, so no damage carries over to the next. That the unspoilt
        // scene is accepted is shown by the tests that write it.
        W3dsScene scene = small_scene();
        c.spoil(&scene);
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_FALSE(w3ds_write(scene, &bytes, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

// Every chunk of the tree (containers that find_chunk enters are walked
// into) as id and whole length, in file order.
void list_chunks(const std::vector<uint8_t>& b, size_t from, size_t end,
                 std::vector<std::pair<uint16_t, uint32_t>>* out) {
    // Face lists, spot lights and motion nodes are not opened here; they are listed as one entry
    // with their whole length.
    static const uint16_t containers[] = {0x4D4D, 0x3D3D, 0x4000, 0x4100, 0xB000, 0xAFFF};
    for (size_t p = from; p + 6 <= end;) {
        uint16_t id = u16_at(b, p);
        uint32_t len = u32_at(b, p + 2);
        // A failed ASSERT returns from this call alone and leaves the list short, which then shows
        // in the caller's comparison. It also needs the function to return void.
        ASSERT_GE(len, 6u);
        ASSERT_LE(p + len, end);
        out->push_back({id, len});
        for (uint16_t c : containers) {
            if (c != id) continue;
            size_t inner = p + 6;
            if (id == 0x4000) {
                while (inner < p + len && b[inner] != 0) ++inner;
                ++inner;
            }
            list_chunks(b, inner, p + len, out);
        }
        p += len;
    }
}

TEST(Writer3ds, OtherWritersOrdersMoveChunksAndDropOnlyTheMeshVersion) {
    std::vector<uint8_t> plain;
    std::string error;
    ASSERT_TRUE(w3ds_write(small_scene(), &plain, &error)) << error;
    std::vector<std::pair<uint16_t, uint32_t>> plain_chunks;
    list_chunks(plain, 0, plain.size(), &plain_chunks);
    for (int bits = 0; bits < 16; ++bits) {
        // Each bit switches one field, so the 16 rounds cover every combination; 5, for example,
        // sets the first and the third.
        W3dsOrder order{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0};
        SCOPED_TRACE(bits);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(w3ds_write(small_scene(), order, &bytes, &error)) << error;
        if (bits == 0) {
            EXPECT_TRUE(bytes == plain) << "the default order is the pack's layout";
        }

        // The same chunks with the same lengths, only moved; without the
        // mesh version the containers above it are 10 bytes shorter.
        std::vector<std::pair<uint16_t, uint32_t>> chunks;
        list_chunks(bytes, 0, bytes.size(), &chunks);
        std::vector<std::pair<uint16_t, uint32_t>> expected;
        for (auto c : plain_chunks) {
            if (order.no_mesh_version && c.first == 0x3D3E) continue;
            // The mesh version chunk is a 6-byte header and a 4-byte value, and it lies inside
            // these two containers, so their lengths shrink by 10 while the others keep theirs.
            if (order.no_mesh_version && (c.first == 0x4D4D || c.first == 0x3D3D)) c.second -= 10;
            expected.push_back(c);
        }
        // Sorting takes the order out of the comparison but keeps duplicates, so a chunk lost or
        // written twice still fails. Where the chunks stand is checked separately below.
        std::sort(chunks.begin(), chunks.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(chunks, expected);

        // The editor data starts at 22 behind the main and version chunks.
        size_t at = 0;
        // 16 is the 6-byte main header plus the 10-byte version chunk.
        ASSERT_EQ(u16_at(bytes, 16), 0x3D3D);
        uint16_t first_in_editor = u16_at(bytes, 22);
        if (order.materials_first) {
            EXPECT_EQ(first_in_editor, 0xAFFF);
            // The material's own header fills 22 to 27, so byte 28 is the low byte of its first
            // child's id, 0xA000, and not a version number.
            EXPECT_EQ(bytes[28], 0x00) << "byte 28 falls on the material's name chunk";
        } else {
            EXPECT_EQ(first_in_editor, order.no_mesh_version ? 0x0100 : 0x3D3E);
        }
        EXPECT_EQ(find_chunk(bytes, 0, bytes.size(), 0x3D3E, &at), !order.no_mesh_version);

        // The editor data's own chunks in order: materials behind every
        // named object when they go last (and materials first wins).
        std::vector<uint16_t> editor;
        // Steps by whole lengths from the first child at 22 to the end of the editor chunk, 16
        // plus its length, so nested chunks are left out.
        for (size_t p = 22; p + 6 <= 16 + u32_at(bytes, 18); p += u32_at(bytes, p + 2)) editor.push_back(u16_at(bytes, p));
        const auto first_material = std::find(editor.begin(), editor.end(), 0xAFFF);
        const auto last_object = std::find(editor.rbegin(), editor.rend(), 0x4000);
        ASSERT_NE(first_material, editor.end());
        ASSERT_NE(last_object, editor.rend());
        // base() of the reverse iterator points one past the last named object. With {0x3D3E,
        // 0x4000, 0x4000, 0xAFFF} that is index 3, where the first material also stands, so the
        // materials are last.
        EXPECT_EQ(first_material >= last_object.base(), order.materials_last && !order.materials_first);

        ASSERT_TRUE(find_chunk(bytes, 0, bytes.size(), 0x4100, &at));
        // The first child of the mesh starts right behind its 6-byte header: the matrix or the
        // points, whichever was written first.
        EXPECT_EQ(u16_at(bytes, at + 6), order.matrix_before_points ? 0x4160 : 0x4110);
    }
}

// Every vertex's world position (no camera) at a few frames of the range.
std::vector<Vec3> world_positions(const std::vector<uint8_t>& bytes, SceneError* failed) {
    Loaded scene(bytes);
    std::vector<Vec3> out;
    *failed = scene.world != SCN_OK ? scene.world : scene.motion;
    // On a failed load the list comes back empty, so callers look at the error before they use it.
    if (*failed != SCN_OK) return out;
    float start = 0, end = 0;
    scn_get_frames(&start, &end);
    for (int i = 0; i < 5; ++i) {
        // Dividing by 5 leaves the last frame out: a range of 0 to 100 is sampled at 0, 20, 40, 60
        // and 80.
        scn_set_frame(start + (end - start) * static_cast<float>(i) / 5.0f);
        // Setting the frame has to come first; the update then works out the transformed vertices
        // for it.
        scn_update();
        for (WorldNode* n = scene.scene->world_first; n; n = n->next) {
            if (n->type != WORLD_OBJECT) continue;
            const MeshObject* m = static_cast<const MeshObject*>(n->element);
            // Hidden objects are taken in as well. The positions are copied, since the vertices
            // are freed with the scene on return.
            for (int v = 0; v < m->vertex_count; ++v) out.push_back(m->vertices[v].transformed);
        }
    }
    return out;
}

// The name of every face's material (empty for none), objects in world order.
std::vector<std::string> face_materials(const std::vector<uint8_t>& bytes) {
    Loaded scene(bytes);
    // Strings rather than pointers are gathered, because the materials' names go away with the
    // scene.
    std::vector<std::string> out;
    if (scene.world != SCN_OK) return out;
    for (WorldNode* n = scene.scene->world_first; n; n = n->next) {
        if (n->type != WORLD_OBJECT) continue;
        const MeshObject* m = static_cast<const MeshObject*>(n->element);
        for (int f = 0; f < m->face_count; ++f) {
            const Material* material = m->faces[f].material;
            out.push_back(material ? material->name : "");
            if (material) {
                // The face's pointer and its id have to lead to the same material.
                EXPECT_EQ(m->faces[f].material_id, material->id);
            }
        }
    }
    return out;
}

// The pack's scenes in the other writers' orders play exactly as the pack's
// own files: the reader applies a mesh matrix read before the points to the
// points as they come, finds the version without the mesh version chunk,
// and gives faces the materials their groups name before the file has them.
TEST(Writer3ds, ScenesPlayTheSameInEveryWritersOrder) {
    // The pack's scenes, and the small scene for its material group.
    std::vector<std::pair<std::string, W3dsScene (*)()>> scenes;
    for (const ContentScene& pack : content_scene_list()) scenes.push_back({pack.file, pack.build});
    scenes.push_back({"small scene", small_scene});
    for (const auto& [name, build] : scenes) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> plain;
        std::string error;
        ASSERT_TRUE(w3ds_write(build(), &plain, &error)) << error;
        SceneError failed = -1;
        // The helper frees its scene before it returns, so the engine holds no other scene when
        // the next one is loaded.
        std::vector<Vec3> expected = world_positions(plain, &failed);
        ASSERT_EQ(failed, SCN_OK);
        ASSERT_FALSE(expected.empty());
        const std::vector<std::string> materials = face_materials(plain);
        // Starts at 1, since 0 is the plain layout that the others are held against.
        for (int bits = 1; bits < 16; ++bits) {
            SCOPED_TRACE(bits);
            W3dsOrder order{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0};
            std::vector<uint8_t> bytes;
            ASSERT_TRUE(w3ds_write(build(), order, &bytes, &error)) << error;
            std::vector<Vec3> got = world_positions(bytes, &failed);
            ASSERT_EQ(failed, SCN_OK);
            // The sizes must agree before the loop below uses one index for both lists.
            ASSERT_EQ(got.size(), expected.size());
            // Positions are compared bit for bit, without tolerance. Counting the differences
            // gives one message per order instead of one per vertex.
            size_t differing = 0;
            for (size_t i = 0; i < got.size(); ++i)
                differing += std::memcmp(&got[i], &expected[i], sizeof(Vec3)) != 0;
            EXPECT_EQ(differing, 0u) << "of " << got.size() << " positions";
            EXPECT_EQ(face_materials(bytes), materials);
        }
    }
    // The small scene's triangle does have its material.
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(w3ds_write(small_scene(), &bytes, &error)) << error;
    // Without this, the comparison above would also pass if the materials were lost in every order
    // alike, as lists of empty names are equal too.
    EXPECT_EQ(face_materials(bytes), std::vector<std::string>{"Red"});
}

}  // namespace
