// The world half of the 3DS reader on small fixtures.
#include <gtest/gtest.h>

#include <cmath>

#include "scene/io/reader_3ds.h"
#include "tests/scene/io/io_test_util.h"
#include "tests/support/chunk_builder.h"

using namespace fixture3ds;

namespace {

// Builds small 3DS files chunk by chunk, loads them through LoadedScene and checks the elements,
// error codes and notes that come out. ChunkBuilder calls nest: begin() opens a chunk and the
// matching end() closes it, so the order of calls is the layout of the file. mesh_file() and
// versioned() let a test put its own chunks at one chosen place; tests that need more write the
// whole file themselves. Positions are written in file axes and expected in engine axes, with y
// and z swapped: (1, 2, 3) becomes (1, 3, 2).
const std::vector<Point> kSquare = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
const std::vector<Tri> kTwoFaces = {{0, 1, 2, 0}, {0, 2, 3, 0}};

// A file of one mesh "M" whose mesh chunk gets `extra` written after its
// point list and before its face list.
template <typename Extra>
std::vector<uint8_t> mesh_file(Extra extra, const std::vector<Point>& points = kSquare) {
    ChunkBuilder b;
    begin_file(b);
    b.begin(0x4000).str("M").begin(0x4100);
    b.begin(0x4110).u16(static_cast<uint16_t>(points.size()));
    for (const Point& p : points) b.vec3(p.x, p.y, p.z);
    b.end();
    extra(b);
    // The same two faces as kTwoFaces, written by hand: a count, then three point indexes and a
    // flag word for each. A caller that passes its own points must give at least four, as the
    // second face uses index 3.
    b.begin(0x4120).u16(2).u16(0).u16(1).u16(2).u16(0).u16(0).u16(2).u16(3).u16(0).end();
    b.end().end();
    end_editor(b);
    end_file(b);
    return b.bytes();
}

// Takes engine axes, so a file point (x, y, z) is passed as x, z, y. The comparison allows for
// float rounding, and all three parts are checked even when one fails.
void expect_vec3(const Vec3& v, float x, float y, float z) {
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.z, z);
}

// A file whose main chunk holds an optional file version chunk (value
// `file_version`, -1 for none), then the editor data with an optional mesh
// version chunk (-1 for none) and what `body` writes.
template <typename Body>
std::vector<uint8_t> versioned(int file_version, int mesh_version, Body body) {
    // Opens the main chunk by hand instead of calling begin_file, so that a test can leave out
    // either version chunk. With both present the offsets are: main header 0 to 5, file version 6
    // to 15, editor header 16 to 21, mesh version header 22 to 27, and its value from byte 28.
    ChunkBuilder b;
    b.begin(0x4D4D);
    if (file_version >= 0) b.begin(0x0002).u32(uint32_t(file_version)).end();
    b.begin(0x3D3D);
    if (mesh_version >= 0) b.begin(0x3D3E).u32(uint32_t(mesh_version)).end();
    body(b);
    b.end();
    b.end();
    return b.bytes();
}

// The version is byte 28 only where the mesh version chunk lies at offset 22
// (as 3D Studio lays a file out); otherwise the file version chunk, the first
// inside the main chunk, decides; a file with neither is read.
TEST(World3ds, VersionComesFromTheMeshVersionOrTheFileVersion) {
    auto nothing = [](ChunkBuilder&) {};
    auto a_mesh = [](ChunkBuilder& b) { mesh(b, "M", kSquare, kTwoFaces); };
    // Without a mesh version chunk byte 28 is the end of an empty mesh name.
    auto zero_at_28 = [](ChunkBuilder& b) { mesh(b, "", kSquare, kTwoFaces); };
    // Proves the fixture before it is used: the closing zero of the empty name really lands on
    // byte 28. Read as a version, that 0 would count as an old one and the case below would get a
    // note.
    ASSERT_EQ(versioned(3, -1, zero_at_28)[28], 0);
    std::vector<uint8_t> cut_mesh_version = versioned(3, 3, nothing);
    // Keeps the six byte header of the mesh version chunk and none of its value; the 14 bytes kept
    // below end halfway through the value of the file version chunk.
    cut_mesh_version.resize(28);
    std::vector<uint8_t> cut_file_version = versioned(3, -1, nothing);
    cut_file_version.resize(14);
    ChunkBuilder tiny;
    tiny.begin(0x4D4D).end();
    ChunkBuilder no_main;  // editor data at the top, its mesh version not at 22
    no_main.begin(0x3D3D).begin(0x3D3E).u32(1).end().end();
    std::vector<uint8_t> zero_bytes_seven(7, 0);

    // Read on, with the note of an old version.
    constexpr SceneError kOld = -100;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        SceneError expected;
    } cases[] = {
        {"mesh version 3", versioned(3, 3, a_mesh), SCN_OK},
        {"mesh version 2, empty editor data", versioned(3, 2, nothing), SCN_OK},
        // An older version is read as a later one, with a note.
        {"mesh version 1 with a mesh", versioned(3, 1, a_mesh), kOld},
        {"mesh version 1 decides over file version 3", versioned(3, 1, nothing), kOld},
        {"file version 3, no mesh version, byte 28 is 0", versioned(3, -1, zero_at_28), SCN_OK},
        {"file version 1, no mesh version", versioned(1, -1, zero_at_28), kOld},
        {"file version 0, no mesh version", versioned(0, -1, a_mesh), kOld},
        {"neither version chunk", versioned(-1, -1, zero_at_28), SCN_OK},
        {"mesh version without file version lies elsewhere", versioned(-1, 1, a_mesh), SCN_OK},
        {"editor data at the top", no_main.bytes(), SCN_OK},
        {"empty main chunk, 6 bytes", tiny.bytes(), SCN_OK},
        {"empty file", {}, SCN_ERR_CORRUPT},
        {"cut inside the mesh version chunk (28 bytes)", cut_mesh_version, SCN_ERR_CORRUPT},
        {"cut inside the file version chunk (14 bytes)", cut_file_version, SCN_ERR_CORRUPT},
        {"7 bytes, no version chunk: the walk fails", zero_bytes_seven, SCN_ERR_CORRUPT},
    };
    for (const Case& c : cases) {
        LoadedScene s(c.bytes, "f.3ds", false);
        const SceneError expected = c.expected == kOld ? SCN_OK : c.expected;
        EXPECT_EQ(s.world, expected) << c.what;
        // Asks for exactly one note and reads note 0 only then, so an old version case also fails
        // on a second, unexpected note.
        const bool noted = scn_note_count() == 1 && scn_note_get(0)->code == SCN_NOTE_OLD_VERSION;
        EXPECT_EQ(noted, c.expected == kOld) << c.what;
        if (expected != SCN_OK) {
            EXPECT_EQ(s.scene->world_first, nullptr) << c.what;
            // The keyframer half reads the version by the same rule.
            SceneError motion = scn_load_motion_bytes("f.3ds", c.bytes.data(), c.bytes.size(), s.scene);
            // These bytes are corrupt as well, but the scene without a world is what gets
            // reported.
            EXPECT_EQ(motion, SCN_ERR_NO_SCENE) << c.what;
        }
    }
    // The keyframer half on its own: the same verdicts once a world is there.
    for (const Case& c : cases) {
        // A fresh world for each case, so that no motion data from an earlier case can affect the
        // verdict. Here the corrupt files give their own code, where the loop above got
        // SCN_ERR_NO_SCENE.
        LoadedScene s(versioned(3, 3, a_mesh), "f.3ds", false);
        ASSERT_EQ(s.world, SCN_OK);
        SceneError motion = scn_load_motion_bytes("f.3ds", c.bytes.data(), c.bytes.size(), s.scene);
        EXPECT_EQ(motion, c.expected == kOld ? SCN_OK : c.expected) << c.what;
    }
}

TEST(World3ds, SampleSceneElementsInCreationOrder) {
    LoadedScene s(sample_scene(), "sample.3ds", false);
    ASSERT_EQ(s.world, SCN_OK);
    // Material, two meshes, camera, two lights: ids 0.. in file order.
    const char* names[] = {"Red", "Box", "Child", "Camera01", "Omni01", "Spot01"};
    uint32_t types[] = {WORLD_MATERIAL, WORLD_OBJECT, WORLD_OBJECT, WORLD_CAMERA, WORLD_LIGHT, WORLD_LIGHT};
    int i = 0;
    for (WorldNode* n = s.scene->world_first; n; n = n->next, ++i) {
        // Stops before the arrays are read past their end if the world holds too many elements;
        // the check after the loop catches too few.
        ASSERT_LT(i, 6);
        ElementHead* head = static_cast<ElementHead*>(n->element);
        EXPECT_STREQ(head->name, names[i]);
        EXPECT_EQ(head->id, i);
        EXPECT_EQ(n->type, types[i]);
    }
    EXPECT_EQ(i, 6);

    Camera* camera = s.named<Camera>(WORLD_CAMERA, "Camera01");
    ASSERT_NE(camera, nullptr);
    expect_vec3(camera->position, 0, 10, -50);  // file (0, -50, 10)
    EXPECT_FLOAT_EQ(camera->fov, 46);
    EXPECT_EQ(camera->parent, -1);
    EXPECT_EQ(camera->target_parent, -1);

    Light* spot = s.named<Light>(WORLD_LIGHT, "Spot01");
    ASSERT_NE(spot, nullptr);
    EXPECT_EQ(spot->kind, LIGHT_SPOT);
    expect_vec3(spot->position, 0, 30, 0);
    EXPECT_FLOAT_EQ(spot->hotspot, 30);
    EXPECT_FLOAT_EQ(spot->falloff, 45);
    expect_vec3(spot->color, 0, 1, 0);
    Light* omni = s.named<Light>(WORLD_LIGHT, "Omni01");
    ASSERT_NE(omni, nullptr);
    EXPECT_EQ(omni->kind, LIGHT_OMNI);
    expect_vec3(omni->color, 1, 1, 0.5f);

    MeshObject* box = s.named<MeshObject>(WORLD_OBJECT, "Box");
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->vertex_count, 4);
    ASSERT_EQ(box->face_count, 2);
    expect_vec3(box->vertices[1].position, 10, 0, 0);
    expect_vec3(box->vertices[2].position, 10, 0, 10);
    // Faces point into the vertex array of their own mesh instead of holding indexes, so moving
    // that array would leave these pointers behind.
    EXPECT_EQ(box->faces[1].va, &box->vertices[0]);
    EXPECT_EQ(box->faces[1].vc, &box->vertices[3]);
    Material* red = s.named<Material>(WORLD_MATERIAL, "Red");
    EXPECT_EQ(box->faces[0].material, red);
    // Red was created first, so its id is 0. A face without a material has id 0 too, so only the
    // pointer tells the two apart.
    EXPECT_EQ(box->faces[1].material_id, 0);
    EXPECT_EQ(box->flags, 0u);
    EXPECT_EQ(box->parent, -1);

    // Nothing in the world has the ambient of the editor's settings.
    EXPECT_TRUE(s.all<Ambient>(WORLD_AMBIENT).empty());
}

TEST(World3ds, UnlistedChunksAndListedLeavesAreSkippedAtEveryDepth) {
    auto build = [](bool with_noise) {
        ChunkBuilder b;
        begin_file(b);
        if (with_noise) b.begin(0x0100).f32(1).end();  // master scale: unlisted
        b.begin(0xAFFF);
        b.begin(0xA000).str("Mat").end();
        if (with_noise) b.begin(0xA087).f32(3).end();  // wire size: unlisted
        b.end();
        b.begin(0x4000).str("M").begin(0x4100);
        b.begin(0x4110).u16(3).vec3(0, 0, 0).vec3(1, 0, 0).vec3(0, 1, 0).end();
        // The six bytes of ones have the size of a chunk header: id 0xFFFF and length 0xFFFFFFFF.
        // A reader that went into one of these leaves would meet a chunk far longer than the file.
        if (with_noise) {
            // Listed leaves: same effect as unlisted ids, whatever they hold.
            for (uint16_t id : {0x4111, 0x4150, 0x4165, 0x4170, 0x7001})
                b.begin(id).u32(0xFFFFFFFF).u16(0xFFFF).end();
            // An unlisted container holding chunks that would create elements.
            b.begin(0x4F10);
            // In its proper place this is a camera, so a reader that entered 0x4F10 would add an
            // element and the world counts compared below would differ.
            b.begin(0x4700).vec3(0, 0, 0).vec3(1, 1, 1).f32(0).f32(50).end();
            b.end();
        }
        b.begin(0x4120).u16(1).u16(0).u16(1).u16(2).u16(0);
        // Sits between the faces and the material group, so the reader has to step over it by its
        // length to reach the group that gives face 0 its material.
        if (with_noise) b.begin(0x4150).u32(7).end();
        b.begin(0x4130).str("Mat").u16(1).u16(0).end();
        b.end();
        b.end().end();
        end_editor(b);
        if (with_noise) b.begin(0xB000).begin(0xB002).end().end();
        end_file(b);
        return b.bytes();
    };
    LoadedScene plain(build(false), "a.3ds", false);
    LoadedScene noisy(build(true), "b.3ds", false);
    ASSERT_EQ(plain.world, SCN_OK);
    ASSERT_EQ(noisy.world, SCN_OK);
    EXPECT_EQ(noisy.world_count(), plain.world_count());
    MeshObject* m = noisy.named<MeshObject>(WORLD_OBJECT, "M");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->vertex_count, 3);
    EXPECT_EQ(m->face_count, 1);
    EXPECT_NE(m->faces[0].material, nullptr);
    expect_vec3(m->vertices[2].position, 0, 0, 1);
}

// Material groups may name a material the file gives later (writers that
// put the materials after the meshes): the faces get it when the world is
// loaded, with its id and address. A face in two groups keeps the one the
// file gives last; of two elements with the name the first wins; a name
// that turns out to be a camera gives no material; one that no element
// ever has fails the load with 256, as before.
TEST(World3ds, MaterialGroupsMayNameMaterialsThatComeLater) {
    struct Group {
        const char* name;
        std::vector<uint16_t> faces;
    };
    // Mesh "M" with three faces and the groups, between the materials
    // written before and after it.
    auto build = [](const std::vector<std::string>& before, const std::vector<Group>& groups,
                    const std::vector<std::string>& after, bool camera_after) {
        ChunkBuilder b;
        begin_file(b);
        for (const std::string& name : before) material(b, name);
        b.begin(0x4000).str("M").begin(0x4100);
        b.begin(0x4110).u16(4).vec3(0, 0, 0).vec3(1, 0, 0).vec3(0, 1, 0).vec3(1, 1, 0).end();
        // Three faces over four points: (0, 1, 2), (1, 2, 3) and (0, 2, 3), each with a flag word
        // of 0. The chunk stays open, because the groups go inside it.
        b.begin(0x4120).u16(3).u16(0).u16(1).u16(2).u16(0).u16(1).u16(2).u16(3).u16(0).u16(0).u16(2).u16(3).u16(0);
        for (const Group& g : groups) {
            // A group is a material name, a count and that many face indexes. Nothing checks here
            // that a face exists, which one case makes use of with face 3.
            b.begin(0x4130).str(g.name).u16(static_cast<uint16_t>(g.faces.size()));
            for (uint16_t face : g.faces) b.u16(face);
            b.end();
        }
        b.end().end().end();
        for (const std::string& name : after) material(b, name);
        if (camera_after) camera(b, "Cam", {0, -10, 0}, {0, 0, 0}, 0, 50);
        end_editor(b);
        end_file(b);
        return b.bytes();
    };
    struct Case {
        const char* what;
        std::vector<std::string> before;
        std::vector<Group> groups;
        std::vector<std::string> after;
        bool camera_after;
        SceneError expected;
        // Per face: the index among the materials (in file order) it gets, -1 for none.
        int faces[3];
    } cases[] = {
        {"all materials after the mesh", {}, {{"B", {1}}, {"A", {0, 2}}}, {"A", "B"}, false, SCN_OK, {0, 1, 0}},
        {"one before, one after", {"A"}, {{"A", {0}}, {"B", {1, 2}}}, {"B"}, false, SCN_OK, {0, 1, 1}},
        {"a later group wins a face", {"A"}, {{"B", {0, 1}}, {"A", {1}}}, {"B"}, false, SCN_OK, {1, 0, -1}},
        {"an earlier material keeps winning", {"A"}, {{"A", {0}}}, {"A"}, false, SCN_OK, {0, -1, -1}},
        {"the first of two later materials", {}, {{"A", {2}}}, {"A", "A"}, false, SCN_OK, {-1, -1, 0}},
        {"a later camera of the name", {}, {{"Cam", {0}}}, {}, true, SCN_OK, {-1, -1, -1}},
        // What no material or face answers is passed over (with a note).
        {"a name nothing has", {}, {{"Nope", {0}}, {"A", {1}}}, {"A"}, false, SCN_OK, {-1, 0, -1}},
        {"a face that does not exist", {}, {{"A", {3, 1}}}, {"A"}, false, SCN_OK, {-1, 0, -1}},
    };
    // Take "a later group wins a face": A is material 0 and B, written after the mesh, is material
    // 1. Face 1 is first put in B, which is not there yet, then in A, which is. Filling in B once
    // the world is loaded must not overwrite A, so the faces end as 1, 0 and -1.
    for (const Case& c : cases) {
        LoadedScene s(build(c.before, c.groups, c.after, c.camera_after), "g.3ds", false);
        ASSERT_EQ(s.world, c.expected) << c.what;
        if (c.expected != SCN_OK) {
            EXPECT_EQ(s.scene->world_first, nullptr) << c.what;
            continue;
        }
        std::vector<Material*> materials = s.all<Material>(WORLD_MATERIAL);
        MeshObject* m = s.named<MeshObject>(WORLD_OBJECT, "M");
        ASSERT_NE(m, nullptr) << c.what;
        for (int i = 0; i < 3; ++i) {
            const Face& face = m->faces[i];
            if (c.faces[i] < 0) {
                EXPECT_EQ(face.material, nullptr) << c.what << ", face " << i;
                EXPECT_EQ(face.material_id, 0) << c.what << ", face " << i;
                continue;
            }
            ASSERT_LT(size_t(c.faces[i]), materials.size()) << c.what;
            const Material* want = materials[size_t(c.faces[i])];
            EXPECT_EQ(face.material, want) << c.what << ", face " << i;
            // Ids count all elements, the mesh included, so the table index cannot serve as the
            // id: with the mesh first in the file, material 0 has id 1.
            EXPECT_EQ(face.material_id, want->id) << c.what << ", face " << i;
        }
    }
}

TEST(World3ds, ColoursAndPercentagesGoWhereTheirContainerSays) {
    ChunkBuilder b;
    begin_file(b);
    // These two colours belong to the editor's settings and not to an element: they must end up in
    // neither the material nor the light, and must not create an ambient element.
    b.begin(0x1200).begin(0x0010).vec3(0.5f, 0.5f, 0.5f).end().end();
    b.begin(0x2100).begin(0x0011).u8(1).u8(2).u8(3).end().end();
    b.begin(0xAFFF);
    b.begin(0xA000).str("Mat").end();
    b.begin(0xA010).begin(0x0010).vec3(0.25f, 0.5f, 0.75f).end().end();
    // Byte colours are divided by 255: 128 gives 128/255, and the 51 in the next chunk gives 0.2.
    // Float colours are taken as they are.
    b.begin(0xA020).begin(0x0011).u8(255).u8(128).u8(0).end().end();
    b.begin(0xA030).begin(0x0011).u8(0).u8(0).u8(51).end().end();
    const uint16_t percents[] = {0xA040, 0xA041, 0xA050, 0xA052, 0xA053, 0xA084};
    // The value works out as 50 + 10 * i, so the six chunks hold 50 to 100 percent and arrive as
    // 0.5 to 1.0. All six differ, so a value stored in the wrong field shows up.
    for (int i = 0; i < 6; ++i) b.begin(percents[i]).begin(0x0030).u16(uint16_t(10 * (i + 1) - 10 + 50)).end().end();
    b.begin(0xA100).u16(2).end();
    // These chunks have no data; each sets one material flag just by being there.
    for (uint16_t id : {0xA081, 0xA08C, 0xA085, 0xA083}) b.leaf(id);
    b.end();
    b.begin(0x4000).str("L").begin(0x4600).vec3(1, 2, 3);
    b.begin(0x0010).vec3(0.1f, 0.2f, 0.3f).end();
    b.end().end();
    end_editor(b);
    end_file(b);

    LoadedScene s(b.bytes(), "c.3ds", false);
    ASSERT_EQ(s.world, SCN_OK);
    EXPECT_TRUE(s.all<Ambient>(WORLD_AMBIENT).empty());
    Material* m = s.named<Material>(WORLD_MATERIAL, "Mat");
    ASSERT_NE(m, nullptr);
    expect_vec3(m->ambient, 0.25f, 0.5f, 0.75f);
    expect_vec3(m->diffuse, 1.0f, 128.0f / 255.0f, 0.0f);
    expect_vec3(m->specular, 0, 0, 0.2f);
    EXPECT_FLOAT_EQ(m->shininess, 0.5f);
    EXPECT_FLOAT_EQ(m->shininess_strength, 0.6f);
    EXPECT_FLOAT_EQ(m->transparency, 0.7f);
    EXPECT_FLOAT_EQ(m->transparency_falloff, 0.8f);
    EXPECT_FLOAT_EQ(m->reflection_blur, 0.9f);
    EXPECT_FLOAT_EQ(m->self_illumination, 1.0f);
    EXPECT_EQ(m->shading, SHADE_GOURAUD);
    EXPECT_EQ(m->flags, MAT_TWOSIDED | MAT_SOFTEN | MAT_WIREFRAME | MAT_TRANSPARENCY_ADD);
    Light* l = s.named<Light>(WORLD_LIGHT, "L");
    ASSERT_NE(l, nullptr);
    expect_vec3(l->position, 1, 3, 2);
    expect_vec3(l->color, 0.1f, 0.2f, 0.3f);
}

TEST(World3ds, MapChunksFillTheMapOfTheirContainer) {
    // A pointer to member names the map that the container should fill, so one loop can check that
    // map and the two others on the same material.
    struct Case {
        uint16_t container;
        TextureMap Material::*map;
    } cases[] = {
        {0xA200, &Material::texture},
        {0xA230, &Material::bump},
        {0xA220, &Material::reflection},
    };
    for (const Case& c : cases) {
        ChunkBuilder b;
        begin_file(b);
        b.begin(0xAFFF).begin(0xA000).str("Mat").end();
        b.begin(c.container);
        b.begin(0xA300).str("map.raw").end();
        b.begin(0xA351).u16(0x0012).end();
        b.begin(0xA354).f32(2).end();
        b.begin(0xA356).f32(3).end();
        b.begin(0xA358).f32(0.5f).end();
        b.begin(0xA35A).f32(-0.5f).end();
        b.begin(0xA35C).f32(45).end();
        b.end().end();
        end_editor(b);
        end_file(b);
        LoadedScene s(b.bytes(), "m.3ds", false);
        ASSERT_EQ(s.world, SCN_OK);
        Material* m = s.named<Material>(WORLD_MATERIAL, "Mat");
        ASSERT_NE(m, nullptr);
        for (TextureMap Material::*each : {&Material::texture, &Material::bump, &Material::reflection}) {
            const TextureMap& map = m->*each;
            // The other two maps must stay as a material without map chunks has them: no file and
            // no flags.
            if (each != c.map) {
                EXPECT_EQ(map.file, nullptr) << std::hex << c.container;
                EXPECT_EQ(map.flags, 0u);
                continue;
            }
            ASSERT_NE(map.file, nullptr);
            EXPECT_STREQ(map.file, "map.raw");
            EXPECT_EQ(map.flags, 18u);
            EXPECT_FLOAT_EQ(map.u_scale, 2);
            EXPECT_FLOAT_EQ(map.v_scale, 3);
            EXPECT_FLOAT_EQ(map.u_offset, 0.5f);
            EXPECT_FLOAT_EQ(map.v_offset, -0.5f);
            EXPECT_FLOAT_EQ(map.angle, 45);
        }
    }
}

TEST(World3ds, LensToFieldOfView) {
    struct Case {
        float lens, fov;
    } cases[] = {
        {15, 115}, {20, 94.285713f}, {24, 84}, {28, 76.36364f}, {35, 63},
        {50, 46},  {85, 28},         {135, 18}, {200, 12},
        {48, 50.0f}, {50.5f, 47.5247525f}, {10, 240},
        {1e-38f, HUGE_VALF},  // no float holds 2400 / 1e-38
    };
    // The first nine lenses have fixed angles of their own: 50 gives 46, where the division would
    // give 48. The others give 2400 / lens, so 48 gives 50. The result is not clamped: 10 gives
    // 240 degrees.
    for (const Case& c : cases) EXPECT_FLOAT_EQ(scn_lens_to_fov(c.lens), c.fov) << c.lens;

    ChunkBuilder b;
    begin_file(b);
    camera(b, "C", {1, 2, 3}, {4, 5, 6}, 12.5f, 48);
    end_editor(b);
    end_file(b);
    LoadedScene s(b.bytes(), "cam.3ds", false);
    ASSERT_EQ(s.world, SCN_OK);
    Camera* c = s.named<Camera>(WORLD_CAMERA, "C");
    ASSERT_NE(c, nullptr);
    EXPECT_FLOAT_EQ(c->fov, 50.0f);
    EXPECT_FLOAT_EQ(c->roll, 12.5f);
    expect_vec3(c->position, 1, 3, 2);
    expect_vec3(c->target, 4, 6, 5);
}

TEST(World3ds, MappingCoordinatesAreTexels) {
    auto bytes = mesh_file([](ChunkBuilder& b) {
        // Two pairs for four points, which is allowed: the rest keep 0. Coordinates are scaled by
        // 256 texels, so 0.5 becomes 128, and a negative one keeps its sign: -1 becomes -256.
        b.begin(0x4140).u16(2).f32(0.5f).f32(0.25f).f32(1).f32(-1).end();
    });
    LoadedScene s(bytes, "map.3ds", false);
    ASSERT_EQ(s.world, SCN_OK);
    MeshObject* m = s.named<MeshObject>(WORLD_OBJECT, "M");
    ASSERT_NE(m, nullptr);
    EXPECT_FLOAT_EQ(m->vertices[0].u, 128.0f);
    EXPECT_FLOAT_EQ(m->vertices[0].v, 64.0f);
    EXPECT_FLOAT_EQ(m->vertices[1].u, 256.0f);
    EXPECT_FLOAT_EQ(m->vertices[1].v, -256.0f);
    EXPECT_FLOAT_EQ(m->vertices[2].u, 0.0f);  // no coordinates given
}

TEST(World3ds, MeshMatrixMovesVerticesIntoLocalAxes) {
    struct Case {
        const char* what;
        Point rows[3];
        Point origin;
        Point vertex;           // file axes
        float ex, ey, ez;       // engine axes after the move
    } cases[] = {
        {"identity frame at (1, 2, 3)", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {1, 2, 3}, {0, 0, 0}, -1, -3, -2},
        {"identity frame, vertex (5, 5, 5)", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {1, 2, 3}, {5, 5, 5}, 4, 2, 3},
        // Local x is the file's y: a vertex on file y lies on local x.
        {"frame turned about z", {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}, {0, 0, 0}, {0, 1, 0}, 1, 0, 0},
        {"zero axis leaves the identity", {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {1, 2, 3}, {0, 0, 0}, -1, -3, -2},
    };
    // In the last case the zero axis makes the frame unusable: the identity takes the place of the
    // axes while the origin still counts, so the result is the same as in the first case.
    for (const Case& c : cases) {
        // Only the first point is checked; the other three are there because the face list uses
        // indexes up to 3.
        auto bytes = mesh_file(
            [&](ChunkBuilder& b) {
                // The chunk holds the three local axes as rows, then the origin. The expected
                // position is the vertex less the origin, measured along those axes and then
                // swapped to engine axes: (5, 5, 5) less (1, 2, 3) is (4, 3, 2), which is expected
                // as (4, 2, 3).
                b.begin(0x4160);
                for (const Point& r : c.rows) b.vec3(r.x, r.y, r.z);
                b.vec3(c.origin.x, c.origin.y, c.origin.z).end();
            },
            {c.vertex, {9, 9, 9}, {8, 8, 8}, {7, 7, 7}});
        LoadedScene s(bytes, "mm.3ds", false);
        ASSERT_EQ(s.world, SCN_OK) << c.what;
        MeshObject* m = s.named<MeshObject>(WORLD_OBJECT, "M");
        ASSERT_NE(m, nullptr);
        // expect_vec3 reports its own lines on a failure, so the trace is what names the case.
        SCOPED_TRACE(c.what);
        expect_vec3(m->vertices[0].position, c.ex, c.ey, c.ez);
    }
}

TEST(World3ds, FaceFlagWordKeepsOnlyTheWrapBits) {
    struct Case {
        uint16_t word;
        uint32_t flags;
    } cases[] = {{0x18, FACE_WRAP_U | FACE_WRAP_V}, {0x07, 0}, {0x08, FACE_WRAP_U}, {0x10, FACE_WRAP_V}, {0xFFE7, 0}};
    for (const Case& c : cases) {
        ChunkBuilder b;
        begin_file(b);
        // The word goes in as the fourth number of the face. Bit 0x08 gives the wrap in u and 0x10
        // the wrap in v; 0xFFE7 has all bits but those two and must give 0.
        mesh(b, "M", kSquare, {{0, 1, 2, c.word}});
        end_editor(b);
        end_file(b);
        LoadedScene s(b.bytes(), "ff.3ds", false);
        ASSERT_EQ(s.world, SCN_OK);
        MeshObject* m = s.named<MeshObject>(WORLD_OBJECT, "M");
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->faces[0].flags, c.flags) << std::hex << c.word;
        EXPECT_EQ(m->faces[0].material, nullptr);
        EXPECT_EQ(m->faces[0].material_id, 0);
    }
}

TEST(World3ds, ZeroCountsAndMissingMaterialAreSteppedPast) {
    ChunkBuilder no_points;
    begin_file(no_points);
    no_points.begin(0x4000).str("M").begin(0x4100).begin(0x4110).u16(0).end().end().end();
    end_editor(no_points);
    end_file(no_points);

    ChunkBuilder no_faces;
    begin_file(no_faces);
    no_faces.begin(0x4000).str("M").begin(0x4100);
    no_faces.begin(0x4110).u16(1).vec3(0, 0, 0).end();
    no_faces.begin(0x4120).u16(0).end();
    no_faces.end().end();
    end_editor(no_faces);
    end_file(no_faces);

    auto missing_material = mesh_file([](ChunkBuilder&) {});
    // Put a material group naming "Nope" inside the face list.
    {
        ChunkBuilder b;
        begin_file(b);
        b.begin(0x4000).str("M").begin(0x4100);
        b.begin(0x4110).u16(3).vec3(0, 0, 0).vec3(1, 0, 0).vec3(0, 1, 0).end();
        b.begin(0x4120).u16(1).u16(0).u16(1).u16(2).u16(0);
        // The group sits inside the face list and names a material that is nowhere in the file.
        // Face 0 itself is valid, so the material is the one thing missing.
        b.begin(0x4130).str("Nope").u16(1).u16(0).end();
        b.end().end().end();
        end_editor(b);
        end_file(b);
        missing_material = b.bytes();
    }
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        SceneError expected;
    } cases[] = {
        {"point list of 0", no_points.bytes(), SCN_NOTE_EMPTY_MESH},
        {"face list of 0", no_faces.bytes(), SCN_NOTE_EMPTY_MESH},
        {"material group naming nothing", missing_material, SCN_NOTE_MATERIAL_MISSING},
    };
    // The mesh loads with what the file gives; the note names it.
    for (const Case& c : cases) {
        LoadedScene s(c.bytes, "z.3ds", false);
        ASSERT_EQ(s.world, SCN_OK) << c.what;
        MeshObject* m = s.named<MeshObject>(WORLD_OBJECT, "M");
        ASSERT_NE(m, nullptr) << c.what;
        ASSERT_EQ(scn_note_count(), 1) << c.what;
        EXPECT_EQ(scn_note_get(0)->code, c.expected) << c.what;
        // An empty mesh is noted under its own name, a missing material under the name that was
        // looked for.
        EXPECT_STREQ(scn_note_get(0)->name, c.expected == SCN_NOTE_MATERIAL_MISSING ? "Nope" : "M") << c.what;
        if (c.expected == SCN_NOTE_MATERIAL_MISSING) {
            ASSERT_EQ(m->face_count, 1);
            EXPECT_EQ(m->faces[0].material, nullptr);
        } else {
            EXPECT_EQ(m->face_count, 0) << c.what;
        }
    }
}

}  // namespace
