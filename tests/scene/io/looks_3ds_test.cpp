// What the 3DS reader keeps for the scene tools' looks: smoothing groups,
// the opacity map, the light's switches and numbers, the editor's ambient
// light.
#include <gtest/gtest.h>

#include "tests/scene/io/io_test_util.h"
#include "tests/support/chunk_builder.h"

namespace {

// A mesh "M" of a square in two faces; `in_faces` writes what follows the
// face list's own data inside it.
template <typename InFaces>
void square_mesh(ChunkBuilder& b, InFaces in_faces) {
    b.begin(0x4000).str("M").begin(0x4100);
    b.begin(0x4110).u16(4).vec3(0, 0, 0).vec3(1, 0, 0).vec3(1, 1, 0).vec3(0, 1, 0).end();
    // After the count, each face is four u16: three vertex indices and a flag word. This gives
    // faces (0, 1, 2) and (0, 2, 3), which share the square's diagonal.
    b.begin(0x4120).u16(2).u16(0).u16(1).u16(2).u16(0).u16(0).u16(2).u16(3).u16(0);
    // Runs while 0x4120 is still open, so whatever the callback writes is nested in the face list.
    // It must close each chunk it opens, or the three closings below would end the wrong ones.
    in_faces(b);
    b.end();
    b.end().end();
}

// Loads the two-face square once per case and compares the mask array with the masks expected by
// face index.
TEST(Looks3ds, SmoothingGroupsAreKeptPerFace) {
    struct Case {
        const char* what;
        std::vector<uint32_t> masks;  // written; empty: no chunk
        bool kept;
        std::vector<uint32_t> read;
    };
    const Case cases[] = {
        {"two masks", {0x1u, 0x80000003u}, true, {0x1u, 0x80000003u}},
        {"no chunk", {}, false, {}},
        {"cut short: the face without a mask has none", {0x4u}, true, {0x4u, 0u}},
    };
    for (const Case& c : cases) {
        const auto bytes = file_with([&](ChunkBuilder& b) {
            square_mesh(b, [&](ChunkBuilder& f) {
                // Leaves before the chunk is opened, so this case has no 0x4150 at all rather than
                // an empty one.
                if (c.masks.empty()) return;
                f.begin(0x4150);
                for (uint32_t m : c.masks) f.u32(m);
                f.end();
            });
        });
        LoadedScene loaded(bytes);
        ASSERT_EQ(loaded.world, SCN_OK) << c.what;
        const MeshObject* m = loaded.named<MeshObject>(WORLD_OBJECT, "M");
        ASSERT_NE(m, nullptr);
        // Fatal on a mismatch, because the loop below indexes the array. Where no array is
        // expected, `read` is empty and the loop does nothing.
        ASSERT_EQ(m->smoothing != nullptr, c.kept) << c.what;
        // In the short case one mask, 0x4, is written for two faces: face 0 reads 0x4 and face 1
        // reads 0.
        for (size_t i = 0; i < c.read.size(); ++i) EXPECT_EQ(m->smoothing[i], c.read[i]) << c.what << " face " << i;
    }
}

// A face naming a missing vertex is left out; the masks of the faces kept
// stay with them, and a second face list's masks are not the object's.
TEST(Looks3ds, SmoothingGroupsFollowTheFacesKept) {
    const auto bytes = file_with([&](ChunkBuilder& b) {
        b.begin(0x4000).str("M").begin(0x4100);
        b.begin(0x4110).u16(4).vec3(0, 0, 0).vec3(1, 0, 0).vec3(1, 1, 0).vec3(0, 1, 0).end();
        // The second of these three faces is (0, 9, 3), and with four vertices index 9 does not
        // exist.
        b.begin(0x4120).u16(3).u16(0).u16(1).u16(2).u16(0).u16(0).u16(9).u16(3).u16(0);
        b.u16(0).u16(2).u16(3).u16(0);
        // One mask for each face written, the one to be dropped included: 0x2 belongs to the face
        // naming vertex 9.
        b.begin(0x4150).u32(0x1u).u32(0x2u).u32(0x4u).end();
        b.end();
        // This face is valid in itself, so only its place in a second list keeps it and its mask
        // 0x8 out.
        b.begin(0x4120).u16(1).u16(0).u16(1).u16(2).u16(0);
        b.begin(0x4150).u32(0x8u).end();
        b.end();
        b.end().end();
    });
    LoadedScene loaded(bytes);
    ASSERT_EQ(loaded.world, SCN_OK);
    const MeshObject* m = loaded.named<MeshObject>(WORLD_OBJECT, "M");
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->face_count, 2);
    ASSERT_NE(m->smoothing, nullptr);
    EXPECT_EQ(m->smoothing[0], 0x1u);
    // Kept face 1 is written face 2, hence 0x4. Masks copied by position, without following the
    // dropped face, would give 0x2 here.
    EXPECT_EQ(m->smoothing[1], 0x4u);
}

TEST(Looks3ds, SmoothingGroupsOutsideAFaceListAreIgnored) {
    const auto bytes = file_with([&](ChunkBuilder& b) {
        // Stands ahead of the object, outside its 0x4120. It holds two masks, as many as the mesh
        // has faces, so the count alone gives no ground for ignoring it.
        b.begin(0x4150).u32(1).u32(2).end();
        square_mesh(b, [](ChunkBuilder&) {});
    });
    LoadedScene loaded(bytes);
    ASSERT_EQ(loaded.world, SCN_OK);
    EXPECT_EQ(loaded.named<MeshObject>(WORLD_OBJECT, "M")->smoothing, nullptr);
}

TEST(Looks3ds, MaterialLooksAreRead) {
    const auto bytes = file_with([&](ChunkBuilder& b) {
        b.begin(0xAFFF);
        b.begin(0xA000).str("Glass").end();
        // A colour in bytes: 255 must come out as 1.0, the full value of a component.
        b.begin(0xA030).begin(0x0011).u8(255).u8(0).u8(0).end().end();
        // Amounts in 0x0030 are whole percentages, read as fractions: 40 becomes 0.4, and 70 and
        // 25 below become 0.7 and 0.25.
        b.begin(0xA040).begin(0x0030).u16(40).end().end();
        b.begin(0xA041).begin(0x0030).u16(0).end().end();
        b.begin(0xA050).begin(0x0030).u16(70).end().end();
        b.begin(0xA084).begin(0x0030).u16(25).end().end();
        b.begin(0xA200).begin(0xA300).str("WOOD.JPG").end().begin(0xA351).u16(0x12).end().end();
        // Scale and angle are given to this map alone, so a value that lands in another map's
        // fields shows up in the checks.
        b.begin(0xA210).begin(0xA300).str("MASK.GIF").end().begin(0xA354).f32(2).end()
            .begin(0xA35C).f32(30).end().end();
        b.begin(0xA220).begin(0xA300).str("SKY.TGA").end().end();
        b.end();
    });
    LoadedScene loaded(bytes);
    ASSERT_EQ(loaded.world, SCN_OK);
    const Material* m = loaded.named<Material>(WORLD_MATERIAL, "Glass");
    ASSERT_NE(m, nullptr);
    EXPECT_FLOAT_EQ(m->specular.x, 1.0f);
    EXPECT_FLOAT_EQ(m->shininess, 0.4f);
    EXPECT_FLOAT_EQ(m->shininess_strength, 0.0f);
    EXPECT_FLOAT_EQ(m->transparency, 0.7f);
    EXPECT_FLOAT_EQ(m->self_illumination, 0.25f);
    EXPECT_STREQ(m->texture.file, "WOOD.JPG");
    EXPECT_EQ(m->texture.flags, 0x12u);
    // Fatal, since the string comparison that follows needs a name to read.
    ASSERT_NE(m->opacity.file, nullptr);
    EXPECT_STREQ(m->opacity.file, "MASK.GIF");
    EXPECT_FLOAT_EQ(m->opacity.u_scale, 2.0f);
    EXPECT_FLOAT_EQ(m->opacity.angle, 30.0f);
    EXPECT_EQ(m->texture.u_scale, 0.0f);  // the opacity map's fields stay its own
    EXPECT_STREQ(m->reflection.file, "SKY.TGA");
}

TEST(Looks3ds, LightSwitchesAndNumbersAreRead) {
    const auto bytes = file_with([&](ChunkBuilder& b) {
        b.begin(0x4000).str("Lamp").begin(0x4600).vec3(1, 2, 3);
        b.begin(0x0010).vec3(1, 1, 1).end();
        // The two switches carry no value: the presence of the chunk is what sets the flag.
        b.leaf(0x4620);
        b.leaf(0x4625);
        b.begin(0x4659).f32(10).end();
        b.begin(0x465A).f32(250).end();
        b.begin(0x465B).f32(1.5f).end();
        b.end().end();
        // A second light with no switches, after one that has them, shows that flags do not carry
        // over from light to light.
        b.begin(0x4000).str("Plain").begin(0x4600).vec3(0, 0, 0).end().end();
        // The editor's ambient light.
        b.begin(0x2100).begin(0x0010).vec3(0.25f, 0.5f, 0.75f).end().end();
    });
    LoadedScene loaded(bytes);
    ASSERT_EQ(loaded.world, SCN_OK);
    const Light* lamp = loaded.named<Light>(WORLD_LIGHT, "Lamp");
    const Light* plain = loaded.named<Light>(WORLD_LIGHT, "Plain");
    ASSERT_NE(lamp, nullptr);
    ASSERT_NE(plain, nullptr);
    // Compares the whole word, so an extra flag fails as well as a missing one. The third flag
    // comes with the multiplier chunk, not from a switch.
    EXPECT_EQ(lamp->flags, LIGHT_OFF | LIGHT_ATTENUATE | LIGHT_MULTIPLIED);
    EXPECT_FLOAT_EQ(lamp->inner_range, 10.0f);
    EXPECT_FLOAT_EQ(lamp->outer_range, 250.0f);
    EXPECT_FLOAT_EQ(lamp->multiplier, 1.5f);
    EXPECT_EQ(plain->flags, 0u);
    ASSERT_TRUE(loaded.scene->has_editor_ambient);
    EXPECT_FLOAT_EQ(loaded.scene->editor_ambient.x, 0.25f);
    // Colours keep their component order, unlike points, whose y and z are exchanged on loading:
    // an exchange here would give 0.5.
    EXPECT_FLOAT_EQ(loaded.scene->editor_ambient.z, 0.75f);
}

// The flag tells a file that gives no ambient light from one that gives black, which the colour
// alone could not.
TEST(Looks3ds, AFileWithoutAmbientLightSaysSo) {
    LoadedScene loaded(file_with([&](ChunkBuilder& b) { square_mesh(b, [](ChunkBuilder&) {}); }));
    ASSERT_EQ(loaded.world, SCN_OK);
    EXPECT_FALSE(loaded.scene->has_editor_ambient);
}

}  // namespace
