// The export's looks, read back with the tests' own glTF reader: materials
// and lights as the file gives them, maps as the pictures themselves, and on
// every real file each triangle's front and each corner's NORMAL against
// normals worked out here from the file's smoothing groups.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "content/writer_3ds.h"
#include "gltf/document.h"
#include "maps/maps.h"
#include "scene/scene.h"
#include "tests/support/chunk_builder.h"
#include "tests/support/image_files.h"
#include "tests/support/real_files.h"
#include "tests/tools/gltf_reader.h"
#include "tools/scene/scene_tool.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

using V3 = std::array<double, 3>;

V3 sub(const V3& a, const V3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
// Right-handed: from two edges of a counter-clockwise triangle it points to the viewer, and its
// length is twice the area.
V3 cross(const V3& a, const V3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// A zero or non-finite length gives the zero vector, which the checks below read as "no
// direction".
V3 unit(const V3& a) {
    const double l = std::sqrt(dot(a, a));
    return l > 0 && std::isfinite(l) ? V3{a[0] / l, a[1] / l, a[2] / l} : V3{0, 0, 0};
}
// An engine point in glTF axes.
V3 gl(const Vec3& v) { return {v.x, v.y, -static_cast<double>(v.z)}; }

// Returns the error text, empty when nothing was reported. The document lives in the inner block,
// so it is gone before the scene it was built from is released, and the release happens when
// loading failed too.
std::string export_file(const std::string& file, const std::string& out) {
    ToolScene loaded = {};
    tool_load_scene(file.c_str(), export_engine_flags(), &loaded);
    std::string error;
    if (loaded.world != SCN_OK) {
        error = scn_error_text(loaded.world);
    } else {
        ExportDocument document;
        if (export_build(loaded.scene, file, ExportOptions{}, &document, &error)) export_write(&document, out, &error);
    }
    tool_release_scene(&loaded);
    return error;
}

// An unreadable file gives no bytes, so a comparison with the expected picture fails instead of
// stopping the run.
std::vector<uint8_t> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The write callback for stb_image_write, with the output vector as context. A picture may arrive
// in several pieces, hence the insert at the end.
void append(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

// A w x h RGBA picture whose alpha is `alpha(x, y)`.
template <typename Alpha>
std::vector<uint8_t> rgba(int w, int h, Alpha alpha) {
    std::vector<uint8_t> p(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* q = &p[(static_cast<size_t>(y) * w + x) * 4];
            // Red follows x and green follows y, so swapped or shifted pixels show. The sizes used
            // here stay in a byte: at most 40 * 4 = 160 and 60 * 3 = 180.
            q[0] = static_cast<uint8_t>(40 * x), q[1] = static_cast<uint8_t>(60 * y), q[2] = 90;
            q[3] = alpha(x, y);
        }
    return p;
}

// The rows are packed without padding, so the stride is w * channels; the opacity map below passes
// 3 channels.
std::vector<uint8_t> png_of(const std::vector<uint8_t>& pixels, int w, int h, int channels = 4) {
    std::vector<uint8_t> out;
    stbi_write_png_to_func(append, &out, w, h, channels, pixels.data(), w * channels);
    return out;
}

// The CRC that PNG chunks end with, one bit at a time: it starts from all ones and is inverted at
// the end.
uint32_t crc32_of(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        // 0 - (c & 1) is all ones when the low bit is set and 0 otherwise, so the polynomial is
        // mixed in without a branch.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// The PNG with a colour profile chunk put in after its header chunk.
std::vector<uint8_t> with_iccp(const std::vector<uint8_t>& png) {
    std::vector<uint8_t> chunk = {0, 0, 0, 0, 'i', 'C', 'C', 'P', 'x', 0, 0, 0x78, 0x9c, 0x03, 0, 0, 0, 0, 1};
    // A PNG chunk's length counts its data alone, without the four length and four type bytes: 19
    // - 8 = 11 here. PNG numbers are big-endian, so the highest byte goes first.
    const uint32_t length = static_cast<uint32_t>(chunk.size() - 8);
    for (int k = 0; k < 4; ++k) chunk[k] = static_cast<uint8_t>(length >> (24 - 8 * k));
    // The CRC covers type and data but not the length, so it starts at byte 4, and it must be
    // taken before its own bytes are appended.
    const uint32_t crc = crc32_of(chunk.data() + 4, chunk.size() - 4);
    for (int k = 0; k < 4; ++k) chunk.push_back(static_cast<uint8_t>(crc >> (24 - 8 * k)));
    std::vector<uint8_t> out;
    out.reserve(png.size() + chunk.size());
    for (size_t i = 0; i < png.size(); ++i) {
        // 8 bytes of signature and 25 of IHDR (length 4, type 4, data 13, CRC 4) make 33. PNG
        // wants a colour profile before the image data.
        if (i == 33) out.insert(out.end(), chunk.begin(), chunk.end());  // after the signature and IHDR
        out.push_back(png[i]);
    }
    return out;
}

// A small uncompressed TGA, bottom row first, with alpha.
std::vector<uint8_t> tga_of(int w, int h) {
    // Width and height are put in one byte each, so both must stay below 256.
    std::vector<uint8_t> t = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(w), 0, static_cast<uint8_t>(h), 0, 32, 8};
    // Alpha goes 255, 128, 255 and so on. The half-clear pixels are what makes the test expect
    // BLEND rather than MASK.
    for (int i = 0; i < w * h; ++i) t.insert(t.end(), {uint8_t(10 * i), 20, 30, uint8_t(i % 2 ? 128 : 255)});
    return t;
}

// ---------------------------------------------------------------------------
// Small files

struct Look {
    // Faces refer to a material by this name, so square must be given the same text.
    std::string name;
    uint8_t diffuse[3] = {200, 100, 50};
    uint8_t specular[3] = {255, 255, 255};
    int shininess = -1, strength = -1, transparency = -1, self_illumination = -1;  // percent; -1: no chunk
    bool two_sided = false;
    std::string texture, opacity, reflection;
    // Written only along with a texture, as are u_scale and angle; those two write no chunk at 0.
    uint16_t texture_flags = 0;
    float u_scale = 0, angle = 0;
};

// The value sits in a chunk of its own inside chunk `id`. Zero is written, so "0 percent" and "no
// chunk" are different files.
void percent(ChunkBuilder& b, uint16_t id, int value) {
    if (value >= 0) b.begin(id).begin(0x0030).u16(static_cast<uint16_t>(value)).end().end();
}

void material(ChunkBuilder& b, const Look& m) {
    b.begin(0xAFFF);
    b.begin(0xA000).str(m.name).end();
    b.begin(0xA020).begin(0x0011).u8(m.diffuse[0]).u8(m.diffuse[1]).u8(m.diffuse[2]).end().end();
    b.begin(0xA030).begin(0x0011).u8(m.specular[0]).u8(m.specular[1]).u8(m.specular[2]).end().end();
    percent(b, 0xA040, m.shininess);
    percent(b, 0xA041, m.strength);
    percent(b, 0xA050, m.transparency);
    percent(b, 0xA084, m.self_illumination);
    // An empty chunk: its being there is the whole message.
    if (m.two_sided) b.leaf(0xA081);
    if (!m.texture.empty()) {
        // The map chunk stays open after the name and flags so that scale and angle nest inside
        // it; the end() after them closes it.
        b.begin(0xA200).begin(0xA300).str(m.texture).end().begin(0xA351).u16(m.texture_flags).end();
        if (m.u_scale != 0) b.begin(0xA354).f32(m.u_scale).end();
        if (m.angle != 0) b.begin(0xA35C).f32(m.angle).end();
        b.end();
    }
    if (!m.opacity.empty()) b.begin(0xA210).begin(0xA300).str(m.opacity).end().end();
    if (!m.reflection.empty()) b.begin(0xA220).begin(0xA300).str(m.reflection).end().end();
    b.end();
}

// A unit square at x0 in the file's z = 0 plane, facing +z, mapped 0..1, in
// one smoothing group, in material `look`.
void square(ChunkBuilder& b, const std::string& name, float x0, const std::string& look) {
    b.begin(0x4000).str(name).begin(0x4100);
    // Four corners, counter-clockwise seen from +z. The faces below are (0, 1, 2) and (0, 2, 3),
    // and both keep that direction.
    b.begin(0x4110).u16(4).vec3(x0, 0, 0).vec3(x0 + 1, 0, 0).vec3(x0 + 1, 1, 0).vec3(x0, 1, 0).end();
    b.begin(0x4140).u16(4).f32(0).f32(0).f32(1).f32(0).f32(1).f32(1).f32(0).f32(1).end();
    // Left open on purpose: the material's face list and the smoothing groups are children of the
    // face chunk, and the lone end() after them closes it.
    b.begin(0x4120).u16(2).u16(0).u16(1).u16(2).u16(0).u16(0).u16(2).u16(3).u16(0);
    // An empty `look` leaves the faces without a material, as the lights test does. Otherwise both
    // faces, 0 and 1, are listed.
    if (!look.empty()) b.begin(0x4130).str(look).u16(2).u16(0).u16(1).end();
    // One 32-bit mask per face. Both share bit 0, so the two triangles are smoothed together.
    b.begin(0x4150).u32(1).u32(1).end();
    b.end();
    b.end().end();
}

class LooksExport : public ::testing::Test {
protected:
    TempFolder folder;

    // Writes the scene, exports it and reads the result back. Pictures a test put in `folder`
    // beforehand lie beside scene.3ds. The checks are EXPECT because ASSERT cannot be used in a
    // function that returns a value, so after a failure the caller gets whatever was read.
    Gltf exported(const std::vector<uint8_t>& scene, const std::string& out) {
        const std::string file = folder.file("scene.3ds");
        EXPECT_TRUE(write_bytes_file(file, scene));
        EXPECT_EQ(export_file(file, folder.file(out)), "");
        Gltf g;
        std::string error;
        EXPECT_TRUE(gltf_read(folder.file(out), &g, &error)) << error;
        return g;
    }
};

// Points into g.json, so the result is good only while g is alive and unchanged; null when no
// material has the name.
const nlohmann::json* material_named(const Gltf& g, const std::string& name) {
    for (const auto& m : g.json["materials"])
        if (m.value("name", "") == name) return &m;
    return nullptr;
}

TEST_F(LooksExport, MaterialsCarryWhatTheFileGives) {
    std::vector<Look> looks(7);
    looks[0].name = "Clear", looks[0].transparency = 40;
    looks[1].name = "Glow", looks[1].self_illumination = 50, looks[1].diffuse[0] = 255, looks[1].diffuse[1] = 0,
    looks[1].diffuse[2] = 102;
    // Strength 0 is written here, while Plain writes no strength at all; both are expected to come
    // out with specular 0.
    looks[2].name = "Matte", looks[2].strength = 0, looks[2].shininess = 30;
    looks[3].name = "Shiny", looks[3].strength = 80, looks[3].specular[2] = 0, looks[3].shininess = 90;
    looks[4].name = "Chrome", looks[4].reflection = "SKY.PNG";
    looks[5].name = "Both", looks[5].two_sided = true;
    looks[6].name = "Plain";
    ChunkBuilder b;
    fixture3ds::begin_file(b);
    for (const Look& l : looks) material(b, l);
    // Every look gets a square that uses it, two units apart so that they do not overlap.
    for (size_t i = 0; i < looks.size(); ++i) square(b, "Q" + std::to_string(i), 2.0f * i, looks[i].name);
    fixture3ds::end_editor(b);
    fixture3ds::end_file(b);
    const Gltf g = exported(b.bytes(), "looks.gltf");

    struct Want {
        const char* name;
        double alpha;
        const char* mode;  // "" for OPAQUE (no alphaMode)
        double emissive_r, emissive_b;
        double specular, roughness, metallic;
        bool two_sided;
    };
    // Worked from the percentages: Clear has alpha 1 - 0.40 = 0.6; Glow gives off 0.5 * 255/255 =
    // 0.5 red and 0.5 * 102/255 = 0.2 blue; Shiny has specular 0.80 and roughness 1 - 0.90 = 0.1;
    // Matte has roughness 1 - 0.30 = 0.7. A reflection map makes Chrome metallic.
    const Want wants[] = {
        {"Clear", 0.6, "BLEND", 0, 0, 0, 1, 0, false},
        {"Glow", 1, "", 0.5, 0.2, 0, 1, 0, false},
        {"Matte", 1, "", 0, 0, 0, 0.7, 0, false},
        {"Shiny", 1, "", 0, 0, 0.8, 0.1, 0, false},
        {"Chrome", 1, "", 0, 0, 0, 1, 1, false},
        {"Both", 1, "", 0, 0, 0, 1, 0, true},
        {"Plain", 1, "", 0, 0, 0, 1, 0, false},
    };
    for (const Want& w : wants) {
        const nlohmann::json* m = material_named(g, w.name);
        ASSERT_NE(m, nullptr) << w.name;
        const auto& pbr = (*m)["pbrMetallicRoughness"];
        EXPECT_NEAR(pbr["baseColorFactor"][3].get<double>(), w.alpha, 1e-6) << w.name;
        EXPECT_EQ(m->value("alphaMode", std::string()), std::string(w.mode)) << w.name;
        // The fallbacks here and below are glTF's own defaults, so the exporter may leave out a
        // value equal to its default. It cannot leave out metallic 0 or specular 0, because both
        // default to 1.
        const auto emissive = m->value("emissiveFactor", std::vector<double>{0, 0, 0});
        EXPECT_NEAR(emissive[0], w.emissive_r, 1e-6) << w.name;
        EXPECT_NEAR(emissive[2], w.emissive_b, 1e-6) << w.name;
        const auto& specular = (*m)["extensions"]["KHR_materials_specular"];
        EXPECT_NEAR(specular.value("specularFactor", 1.0), w.specular, 1e-6) << w.name;
        EXPECT_NEAR(pbr.value("roughnessFactor", 1.0), w.roughness, 1e-6) << w.name;
        EXPECT_NEAR(pbr.value("metallicFactor", 1.0), w.metallic, 1e-6) << w.name;
        EXPECT_EQ(m->value("doubleSided", false), w.two_sided) << w.name;
    }
    // The highlight's colour is the file's specular colour.
    const auto& shiny = (*material_named(g, "Shiny"))["extensions"]["KHR_materials_specular"];
    // The file's specular bytes 255, 255, 0 over 255.
    EXPECT_EQ(shiny["specularColorFactor"], nlohmann::json::parse("[1.0, 1.0, 0.0]"));
    // glTF requires every extension a file uses to be listed here.
    EXPECT_NE(std::find(g.json["extensionsUsed"].begin(), g.json["extensionsUsed"].end(), "KHR_materials_specular"),
              g.json["extensionsUsed"].end());
}

TEST_F(LooksExport, MapsAreThePicturesThemselvesWithTheirAlphaAndTiling) {
    const std::vector<uint8_t> opaque = png_of(rgba(5, 3, [](int, int) { return 255; }), 5, 3);
    // Alpha is either 0 or 255, which a cutoff can show: MASK. The next picture has 0, 60, 120 and
    // 180, which needs blending.
    const std::vector<uint8_t> cutout = png_of(rgba(4, 4, [](int x, int) { return x < 2 ? 0 : 255; }), 4, 4);
    const std::vector<uint8_t> soft = png_of(rgba(4, 4, [](int x, int) { return 60 * x; }), 4, 4);
    const std::vector<uint8_t> profiled = with_iccp(opaque);
    std::vector<uint8_t> jpeg;
    const std::vector<uint8_t> rgb(16 * 8 * 3, 120);
    stbi_write_jpg_to_func(append, &jpeg, 16, 8, 3, rgb.data(), 90);
    const std::vector<uint8_t> mask = png_of(rgba(2, 2, [](int, int) { return 255; }), 2, 2);
    struct Case {
        std::string file;
        std::vector<uint8_t> bytes;
    };
    // Lower case on disk, while the materials below ask for upper case: the lookup has to ignore
    // case even where the file system does not.
    const Case files[] = {{"opaque.png", opaque}, {"cutout.png", cutout}, {"soft.png", soft}, {"profiled.png", profiled},
                          {"photo.jpg", jpeg},    {"alpha.tga", tga_of(3, 2)}};
    for (const Case& c : files) ASSERT_TRUE(write_bytes_file(folder.file(c.file), c.bytes));
    // An opacity map: black on the left half, white on the right.
    std::vector<uint8_t> half(4 * 2 * 3, 0);
    // Columns 2 and 3 of both rows become white in all three channels; the rest stays 0.
    for (int y = 0; y < 2; ++y)
        for (int x = 2; x < 4; ++x)
            for (int k = 0; k < 3; ++k) half[(y * 4 + x) * 3 + k] = 255;
    ASSERT_TRUE(write_bytes_file(folder.file("half.png"), png_of(half, 4, 2, 3)));

    std::vector<Look> looks(8);
    looks[0].name = "Opaque", looks[0].texture = "OPAQUE.PNG";
    looks[1].name = "Cutout", looks[1].texture = "CUTOUT.PNG";
    looks[2].name = "Soft", looks[2].texture = "SOFT.PNG";
    looks[3].name = "Profiled", looks[3].texture = "PROFILED.PNG", looks[3].texture_flags = MAP_NO_TILE | MAP_DECAL;
    looks[4].name = "Photo", looks[4].texture = "PHOTO.JPG", looks[4].texture_flags = MAP_MIRROR;
    looks[5].name = "Targa", looks[5].texture = "ALPHA.TGA", looks[5].u_scale = 2, looks[5].angle = 90;
    looks[6].name = "Masked", looks[6].texture = "OPAQUE.PNG", looks[6].opacity = "HALF.PNG";
    looks[7].name = "MaskOnly", looks[7].opacity = "HALF.PNG";
    ChunkBuilder b;
    fixture3ds::begin_file(b);
    for (const Look& l : looks) material(b, l);
    for (size_t i = 0; i < looks.size(); ++i) square(b, "Q" + std::to_string(i), 2.0f * i, looks[i].name);
    fixture3ds::end_editor(b);
    fixture3ds::end_file(b);
    const Gltf g = exported(b.bytes(), "maps.gltf");

    // Follows the indices from material to texture to image and reads that image from its own
    // file, which is why this test exports a .gltf with pictures beside it. Without a base colour
    // texture it returns no bytes. The sampler is filled in when asked for.
    auto picture = [&](const std::string& name, nlohmann::json* sampler = nullptr) {
        const nlohmann::json* m = material_named(g, name);
        EXPECT_NE(m, nullptr) << name;
        if (!m || !(*m)["pbrMetallicRoughness"].contains("baseColorTexture")) return std::vector<uint8_t>();
        const auto& texture = g.json["textures"][(*m)["pbrMetallicRoughness"]["baseColorTexture"]["index"].get<int>()];
        if (sampler) *sampler = g.json["samplers"][texture["sampler"].get<int>()];
        return file_bytes(folder.file(g.json["images"][texture["source"].get<int>()]["uri"].get<std::string>()));
    };
    auto mode = [&](const std::string& name) { return material_named(g, name)->value("alphaMode", std::string()); };
    nlohmann::json sampler;
    EXPECT_EQ(picture("Opaque", &sampler), opaque);  // byte for byte
    // Repeat (10497) is glTF's default, so a missing wrapS passes. The clamped and mirrored checks
    // below fall back to 0 instead, so there a missing value fails.
    EXPECT_EQ(sampler.value("wrapS", 10497), 10497);
    EXPECT_EQ(mode("Opaque"), "");
    EXPECT_EQ(picture("Cutout"), cutout);
    EXPECT_EQ(mode("Cutout"), "MASK");
    EXPECT_EQ(picture("Soft"), soft);
    EXPECT_EQ(mode("Soft"), "BLEND");
    EXPECT_EQ(picture("Profiled", &sampler), opaque);  // the colour profile taken out
    EXPECT_EQ(sampler.value("wrapS", 0), 33071);       // not tiled: clamped
    EXPECT_EQ(picture("Photo", &sampler), jpeg);
    EXPECT_EQ(sampler.value("wrapT", 0), 33648);  // mirrored
    const nlohmann::json* photo = material_named(g, "Photo");
    const int photo_image = g.json["textures"][(*photo)["pbrMetallicRoughness"]["baseColorTexture"]["index"].get<int>()]["source"];
    // The photo must keep its JPEG extension as well as its bytes.
    EXPECT_NE(g.json["images"][photo_image]["uri"].get<std::string>().find(".jpg"), std::string::npos);
    // Other formats become PNG at their own size, with their alpha.
    MapImage targa;
    ASSERT_EQ(map_decode(picture("Targa"), &targa), "");
    EXPECT_EQ(targa.format, MAP_FORMAT_PNG);
    // The 3 x 2 size has to survive, with no rounding up to a power of two.
    EXPECT_EQ(targa.width, 3);
    EXPECT_EQ(targa.height, 2);
    EXPECT_TRUE(targa.has_alpha);
    EXPECT_EQ(mode("Targa"), "BLEND");
    // The opacity map is the base colour's alpha: clear on its black half.
    for (const char* name : {"Masked", "MaskOnly"}) {
        MapImage masked;
        ASSERT_EQ(map_decode(picture(name), &masked), "") << name;
        // The picture's size is not fixed here, since colour map and opacity map differ (5 x 3 and
        // 4 x 2). The first and last pixels of row 0 are judged, and more than two columns keep
        // them well inside opposite halves.
        ASSERT_GT(masked.width, 2) << name;
        EXPECT_EQ(masked.rgba[3], 0) << name;
        EXPECT_EQ(masked.rgba[4 * (masked.width - 1) + 3], 255) << name;
        EXPECT_EQ(mode(name), "MASK") << name;
    }
    // Compared exactly, so the expected value is rounded to seven decimals as in the file: 200 /
    // 255 becomes 0.7843137.
    EXPECT_EQ(material_named(g, "MaskOnly")->at("pbrMetallicRoughness")["baseColorFactor"][0].get<double>(),
              std::round(200 / 255.0 * 1e7) / 1e7);

    // Texture coordinates: the picture's row 0 is its top, so the file's
    // v = 0 is the image's v = 1; tiling 2 and a quarter turn about the
    // map's middle take (u, v) to (2 (0.5 + (v - 0.5)), 0.5 - (u - 0.5)).
    const GMesh& plain = g.meshes[g.nodes[g.find("Q0")].mesh];
    // Q5 is the square of "Targa", the look with scale 2 and angle 90; its corners begin at x =
    // 10.
    const GMesh& turned = g.meshes[g.nodes[g.find("Q5")].mesh];
    // Finds a vertex by its place in the file: glTF's z is minus the file's y, so z + y is 0 at
    // the right one. If none matches, -9 lies far from any expected coordinate and the check
    // fails.
    auto uv_of = [](const GMesh& m, double x, double y) {
        for (size_t i = 0; 3 * i + 2 < m.positions.size(); ++i)
            if (std::fabs(m.positions[3 * i] - x) < 1e-6 && std::fabs(m.positions[3 * i + 2] + y) < 1e-6)
                return std::array<double, 2>{m.uvs[2 * i], m.uvs[2 * i + 1]};
        return std::array<double, 2>{-9, -9};
    };
    EXPECT_NEAR(uv_of(plain, 1, 0)[0], 1.0, 1e-6);  // file corner (1, 0): mapping (1, 0)
    EXPECT_NEAR(uv_of(plain, 1, 0)[1], 1.0, 1e-6);
    EXPECT_NEAR(uv_of(plain, 0, 1)[1], 0.0, 1e-6);
    const auto t = uv_of(turned, 11, 0);            // mapping (1, 0)
    EXPECT_NEAR(t[0], 2 * (0.5 + (0 - 0.5)), 1e-5);  // u' = 0
    EXPECT_NEAR(t[1], 1 - (0.5 - (1 - 0.5)), 1e-5);  // v' = 0, so 1 in the image
}

TEST_F(LooksExport, LightsLightTheSceneAsTheFileDoes) {
    ChunkBuilder b;
    fixture3ds::begin_file(b);
    // Faces from x 0 to 3, y 0 to 1 at z 0: their middle is (1.5, 0.5, 0).
    square(b, "Left", 0, "");
    square(b, "Right", 2, "");
    // `extra` runs while the light's chunk is still open, so what it writes becomes a child of
    // that light.
    auto light = [&](const std::string& name, float x, float y, float z, auto extra) {
        b.begin(0x4000).str(name).begin(0x4600).vec3(x, y, z);
        b.begin(0x0010).vec3(1, 0.5f, 0.25f).end();
        extra();
        b.end().end();
    };
    light("Above", 1.5f, 0.5f, 10, [] {});
    light("Bright", 1.5f, 0.5f, -5, [&] { b.begin(0x465B).f32(2).end(); });
    // The same place and range value as "Reach"; the one difference is the leaf chunk that turns
    // attenuation on.
    light("Ranged", 1.5f, 4.5f, 3, [&] {
        b.leaf(0x4625);
        b.begin(0x465A).f32(30).end();
    });
    light("Reach", 1.5f, 4.5f, 3, [&] { b.begin(0x465A).f32(30).end(); });  // attenuation off: no range
    light("Dark", 0, 0, 1, [&] { b.leaf(0x4620); });
    b.begin(0x2100).begin(0x0010).vec3(0.1f, 0.2f, 0.3f).end().end();
    fixture3ds::end_editor(b);
    fixture3ds::end_file(b);
    const Gltf g = exported(b.bytes(), "lights.glb");

    const auto& lights = g.json["extensions"]["KHR_lights_punctual"]["lights"];
    auto named = [&](const std::string& name) -> const nlohmann::json* {
        for (const auto& l : lights)
            if (l.value("name", "") == name) return &l;
        return nullptr;
    };
    ASSERT_NE(named("Above"), nullptr);
    // glTF lights fade with the square of the distance, so the exported intensity is the squared
    // distance to the faces' middle times the light's multiplier, which brings back the file's
    // brightness there. "Bright" is 5 away: 2 * 25 = 50. "Ranged" is 4 off in y and 3 in z: 16 + 9
    // = 25.
    EXPECT_NEAR((*named("Above"))["intensity"].get<double>(), 100.0, 1e-3);  // d = 10
    EXPECT_FALSE(named("Above")->contains("range"));
    EXPECT_NEAR((*named("Bright"))["intensity"].get<double>(), 2 * 25.0, 1e-3);
    EXPECT_NEAR((*named("Ranged"))["intensity"].get<double>(), 16 + 9, 1e-3);
    EXPECT_NEAR((*named("Ranged"))["range"].get<double>(), 30.0, 1e-6);
    EXPECT_FALSE(named("Reach")->contains("range"));
    EXPECT_EQ(named("Dark"), nullptr);  // switched off
    // Not just the light: no node may be left behind for it either.
    EXPECT_EQ(g.find("Dark"), -1);
    // The brightness goes into the intensity alone; the colour stays as the file has it.
    EXPECT_EQ((*named("Above"))["color"], nlohmann::json::parse("[1.0, 0.5, 0.25]"));
    // Core glTF has no ambient light, so the colour is kept in the scene's extras, where a viewer
    // may ignore it.
    const auto& ambient = g.json["scenes"][0]["extras"]["ambient"];
    ASSERT_EQ(ambient.size(), 3u);
    EXPECT_NEAR(ambient[0].get<double>(), 0.1, 1e-6);
    EXPECT_NEAR(ambient[2].get<double>(), 0.3, 1e-6);
}

// ---------------------------------------------------------------------------
// Fronts and normals, against the engine

// The corner normals of the file's smoothing groups, worked out here in
// world space (glTF axes) from the engine's positions at the frame: the
// faces that share a corner's vertex index and a group bit, by their angles
// there; group 0 flat; without groups the mean of the faces at the vertex.
std::vector<V3> rule_normals(const MeshObject* o, const std::vector<V3>& p) {
    const int32_t faces = o->face_count;
    // A face without area gets the zero vector here and so adds nothing to the sums or weights
    // below.
    std::vector<V3> face_n(faces);
    // The faces at each vertex. Faces are entered in rising order, so looking at the last entry is
    // enough to enter a face once when it names a vertex twice.
    std::vector<std::vector<int32_t>> users(static_cast<size_t>(o->vertex_count));
    for (int32_t f = 0; f < faces; ++f) {
        const Face& face = o->faces[f];
        face_n[f] = unit(cross(sub(p[face.b], p[face.a]), sub(p[face.c], p[face.a])));
        for (int32_t v : {face.a, face.b, face.c})
            if (users[v].empty() || users[v].back() != f) users[v].push_back(f);
    }
    auto angle_at = [&](int32_t f, int32_t v) {
        const Face& face = o->faces[f];
        const int32_t c[3] = {face.a, face.b, face.c};
        for (int k = 0; k < 3; ++k)
            if (c[k] == v) {
                // The two edges that leave v for the face's other corners. One of zero length
                // makes the angle 0, and the clamp keeps rounding from handing acos a value beyond
                // 1, which would give NaN.
                const V3 e1 = unit(sub(p[c[(k + 1) % 3]], p[v])), e2 = unit(sub(p[c[(k + 2) % 3]], p[v]));
                return dot(e1, e1) > 0 && dot(e2, e2) > 0 ? std::acos(std::clamp(dot(e1, e2), -1.0, 1.0)) : 0.0;
            }
        return 0.0;
    };
    // Corner k of face f is at 3 * f + k; check_looks reads it by the same rule.
    std::vector<V3> out(3 * static_cast<size_t>(faces), V3{0, 0, 0});
    for (int32_t f = 0; f < faces; ++f) {
        const Face& face = o->faces[f];
        const int32_t c[3] = {face.a, face.b, face.c};
        for (int k = 0; k < 3; ++k) {
            V3 sum{0, 0, 0};
            double weight = 0;
            if (o->smoothing && o->smoothing[f] == 0) {
                sum = face_n[f];
                weight = 1;
            } else {
                for (int32_t h : users[c[k]]) {
                    // The masks need one common bit: 5 and 4 smooth together, 5 and 2 do not. A
                    // face passes against itself, since mask 0 was dealt with above.
                    if (o->smoothing && !(o->smoothing[h] & o->smoothing[f])) continue;
                    const double w = o->smoothing ? angle_at(h, c[k]) : 1.0;
                    for (int i = 0; i < 3; ++i) sum[i] += w * face_n[h][i];
                    // The length the sum would have if all the faces pointed the same way.
                    weight += w * std::sqrt(dot(face_n[h], face_n[h]));
                }
            }
            // Faces back to back cancel out: the face's own normal then.
            out[3 * f + k] = std::sqrt(dot(sum, sum)) > 1e-4 * weight ? unit(sum) : face_n[f];
        }
    }
    return out;
}

// Running counts that check_looks adds to. Nothing judged also means nothing wrong, so tests
// should look at `faces` or `corners` as well as at the errors.
struct LookCheck {
    int64_t faces = 0, wrong_fronts = 0, corners = 0, close = 0, mirrored_faces = 0;
    std::string first_wrong;
};

// For each shown mesh at the first frame: every exported triangle's front
// (its corner order under its node's world transform, turned by a mirroring
// transform as glTF says) against the engine's face in world space, and each
// corner's NORMAL (to world space by the inverse transpose) against the rule.
void check_looks(const std::string& file, const std::string& exported, LookCheck* out) {
    Gltf g;
    std::string error;
    ASSERT_TRUE(gltf_read(exported, &g, &error)) << error;
    ToolScene loaded = {};
    // The flags of export_file plus SCN_TRANSFORM; the vertices' transformed positions are what
    // the export is compared with.
    tool_load_scene(file.c_str(), export_engine_flags() | SCN_TRANSFORM, &loaded);
    ASSERT_EQ(loaded.world, SCN_OK) << file;
    Scene* scene = loaded.scene;
    // The first whole frame at or after the start, so 0.5 gives 1. It must be set before
    // scn_update, and it has to be the moment that time 0 means in the exported animation.
    if (scene->motion_first) scn_set_frame(static_cast<float>(std::ceil(scene->frame_start)));
    scn_update();
    const std::vector<GNode> pose = g.posed(0.0);
    const std::vector<GMat> world = gltf_world(g, pose);
    std::map<std::string, int> seen;
    for (WorldNode* w = scene->world_first; w; w = w->next) {
        if (w->type != WORLD_OBJECT) continue;
        const MeshObject* o = static_cast<const MeshObject*>(w->element);
        // Before the counting below, so a hidden object does not use up a node of the same name.
        // Dummies are dropped after it, because they do count.
        if (o->flags & OBJ_DISPLAY_HIDDEN) continue;
        const std::string name = tool_utf8_name(o->name);
        // Names may repeat, so the second object called "Box" must be matched with the second node
        // called "Box": k is how many earlier matches to pass over.
        int k = seen[name]++, n = -1;
        for (size_t i = 0; i < g.nodes.size() && n < 0; ++i)
            if (g.nodes[i].name == name && k-- == 0) n = static_cast<int>(i);
        if (n < 0 || (o->flags & (OBJ_DUMMY | OBJ_HIDDEN)) || o->face_count == 0 || !o->faces) continue;
        int holder = n;
        // When the named node has no mesh of its own, the mesh is looked for down its unnamed
        // children, four levels at most.
        for (int depth = 0; pose[holder].mesh < 0 && depth < 4; ++depth)
            for (int c : pose[holder].children)
                if (pose[c].name.empty()) {
                    holder = c;
                    break;
                }
        if (pose[holder].mesh < 0) continue;
        const GMesh& mesh = g.meshes[pose[holder].mesh];
        const GMat& m = world[holder];
        // The linear part's determinant and inverse transpose (column-major).
        const double a[3][3] = {{m[0], m[4], m[8]}, {m[1], m[5], m[9]}, {m[2], m[6], m[10]}};
        const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
        // A flattened or non-finite transform has no inverse and no front, so there is nothing to
        // judge.
        if (!(std::fabs(det) > 0) || !std::isfinite(det)) continue;
        double cof[3][3];
        // Taking rows and columns cyclically puts the cofactor signs in by itself: cof[0][1] is
        // a[1][2] * a[2][0] - a[1][0] * a[2][2], with no extra minus.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                cof[r][c] = a[(r + 1) % 3][(c + 1) % 3] * a[(r + 2) % 3][(c + 2) % 3] -
                            a[(r + 1) % 3][(c + 2) % 3] * a[(r + 2) % 3][(c + 1) % 3];
        const double sign = det < 0 ? -1.0 : 1.0;
        const std::vector<double>& weights = pose[holder].weights;
        // Where a viewer puts vertex i: the base position plus the weighted morph deltas, then the
        // node's world matrix.
        auto written = [&](uint32_t i) {
            double q[3];
            for (int c = 0; c < 3; ++c) {
                q[c] = mesh.positions[3 * i + c];
                for (size_t t = 0; t < weights.size() && t < mesh.targets.size(); ++t) q[c] += weights[t] * mesh.targets[t][3 * i + c];
            }
            const auto x = gmat_point(m, q);
            return V3{x[0], x[1], x[2]};
        };
        // The same morph sum for the normal. It is made unit length last, since both the deltas
        // and the matrix change its length.
        auto normal_of = [&](uint32_t i) {
            double q[3];
            for (int c = 0; c < 3; ++c) {
                q[c] = mesh.normals[3 * i + c];
                for (size_t t = 0; t < weights.size() && t < mesh.normal_targets.size(); ++t)
                    if (!mesh.normal_targets[t].empty()) q[c] += weights[t] * mesh.normal_targets[t][3 * i + c];
            }
            // The inverse transpose is the cofactor matrix over the determinant.
            V3 r{0, 0, 0};
            // The division matters for its sign. A scale of (-1, 1, 1) has cofactors (1, -1, -1)
            // and determinant -1, which gives (-1, 1, 1); without it the normal would point
            // backwards.
            for (int row = 0; row < 3; ++row)
                for (int c = 0; c < 3; ++c) r[row] += cof[row][c] * q[c] / det;
            return unit(r);
        };
        // Faces in the order written: grouped by material, the groups in the
        // order the materials first appear.
        std::vector<const Material*> order;
        // faces_of[i] belongs to order[i]. Faces with materials A, B, A give A {0, 2} and B {1},
        // to be found in primitives 0 and 1.
        std::vector<std::vector<int>> faces_of;
        for (int32_t f = 0; f < o->face_count; ++f) {
            size_t gi = 0;
            while (gi < order.size() && order[gi] != o->faces[f].material) ++gi;
            if (gi == order.size()) order.push_back(o->faces[f].material), faces_of.emplace_back();
            faces_of[gi].push_back(f);
        }
        ASSERT_EQ(order.size(), mesh.primitives.size()) << file << " " << name;
        ASSERT_FALSE(mesh.normals.empty()) << file << " " << name << ": no NORMAL";
        // The engine's own world positions in glTF axes, so both sides are compared in one space.
        std::vector<V3> engine(static_cast<size_t>(o->vertex_count));
        for (int32_t i = 0; i < o->vertex_count; ++i) engine[i] = gl(o->vertices[i].transformed);
        const std::vector<V3> rule = rule_normals(o, engine);
        for (size_t gi = 0; gi < order.size(); ++gi) {
            const std::vector<uint32_t>& indices = mesh.primitives[gi].indices;
            ASSERT_EQ(indices.size(), 3 * faces_of[gi].size()) << file << " " << name;
            for (size_t t = 0; t < faces_of[gi].size(); ++t) {
                const int f = faces_of[gi][t];
                const Face& face = o->faces[f];
                const V3 e[3] = {engine[face.a], engine[face.b], engine[face.c]};
                const V3 x[3] = {written(indices[3 * t]), written(indices[3 * t + 1]), written(indices[3 * t + 2])};
                const V3 file_front = cross(sub(e[1], e[0]), sub(e[2], e[0]));
                V3 front = cross(sub(x[1], x[0]), sub(x[2], x[0]));
                // glTF reverses the winding of a node whose determinant is negative, so the front
                // worked out from the corner order is reversed likewise.
                for (double& c : front) c *= sign;
                // The square of the longer edge from corner a, with a floor above zero. Measuring
                // the cross product against it makes thinness independent of scale: a right
                // triangle with sides of 10 has 100 against 100.
                const double size = std::max({dot(sub(e[1], e[0]), sub(e[1], e[0])), dot(sub(e[2], e[0]), sub(e[2], e[0])), 1e-30});
                // Faces too thin to have a front of their own are not judged.
                if (std::sqrt(dot(file_front, file_front)) > 1e-6 * size) {
                    ++out->faces;
                    if (sign < 0) ++out->mirrored_faces;
                    // Only the side counts here, not the exact angle; a right angle or more is
                    // wrong.
                    if (dot(front, file_front) <= 0) {
                        ++out->wrong_fronts;
                        if (out->first_wrong.empty()) out->first_wrong = file + " " + name + " face " + std::to_string(f);
                    }
                }
                // The written corner of each of the face's corners: the
                // first, then the other two in either order.
                // (Corners b and c at one point tell nothing: the node's mirroring does.)
                const double to_b = dot(sub(x[1], e[1]), sub(x[1], e[1])), to_c = dot(sub(x[1], e[2]), sub(x[1], e[2]));
                const bool turned = to_b == to_c ? sign < 0 : to_c < to_b;
                const uint32_t of_corner[3] = {indices[3 * t], indices[3 * t + (turned ? 2 : 1)], indices[3 * t + (turned ? 1 : 2)]};
                for (int k = 0; k < 3; ++k) {
                    const V3& want = rule[3 * f + k];
                    // A rule normal is either of length 1 or zero, so 0.5 parts the two cleanly.
                    if (dot(want, want) < 0.5) continue;  // no normal to judge by
                    ++out->corners;
                    // Both are unit vectors, so the dot product is the cosine of the angle between
                    // them. A zero normal in the export gives 0 and is not counted as close.
                    if (dot(normal_of(of_corner[k]), want) >= std::cos(2.0 * M_PI / 180.0)) ++out->close;
                }
            }
        }
    }
    tool_release_scene(&loaded);
}

TEST_F(LooksExport, AMirroringParentKeepsTheFrontAndTheNormals) {
    W3dsScene s{};
    W3dsMesh kid{};
    kid.name = "Kid";
    // A box whose faces run counter-clockwise seen from outside.
    for (int i = 0; i < 8; ++i) kid.points.push_back({(i & 1) ? 5.0f : -5.0f, (i & 2) ? 5.0f : -5.0f, (i & 4) ? 5.0f : -5.0f});
    // Bits 0, 1 and 2 of a point's number choose its x, y and z side: point 5 is (5, -5, 5). Face
    // {0, 2, 1} has edges along +y and +x, whose cross product points to -z, out of the box.
    const uint16_t faces[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                                   {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    for (const auto& f : faces) kid.faces.push_back({f[0], f[1], f[2], 7});
    W3dsMesh parent = kid;
    parent.name = "Mirror";
    for (auto& p : parent.points) p.x += 40;
    s.meshes = {parent, kid};
    s.frame_start = 0, s.frame_end = 10;
    W3dsNode mirror{};
    mirror.chunk = W3DS_NODE_OBJECT, mirror.id = 0, mirror.parent = -1, mirror.name = "Mirror";
    mirror.position.keys = {w3ds_key(0, 40, 0, 0)};
    mirror.rotation.keys = {w3ds_rotation_key(0, 0, 0, 0, 1)};
    // One negative axis makes the determinant negative. The child scales by 1 but inherits the
    // mirroring through its parent's matrix.
    mirror.scale.keys = {w3ds_key(0, -1, 1, 1)};
    W3dsNode child{};
    // The parent number 0 is the id of "Mirror", and both nodes carry their mesh's name.
    child.chunk = W3DS_NODE_OBJECT, child.id = 1, child.parent = 0, child.name = "Kid";
    child.position.keys = {w3ds_key(0, 10, 0, 0)};
    child.rotation.keys = {w3ds_rotation_key(0, 0.3f, 0, 0, 1)};
    child.scale.keys = {w3ds_key(0, 1, 1, 1)};
    s.nodes = {mirror, child};
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(w3ds_write(s, &bytes, &error)) << error;
    const std::string file = folder.file("mirror.3ds");
    ASSERT_TRUE(write_bytes_file(file, bytes));
    ASSERT_EQ(export_file(file, folder.file("mirror.glb")), "");
    LookCheck check;
    check_looks(file, folder.file("mirror.glb"), &check);
    // Two boxes of 12 triangles; the 72 corners below are three for each. The exact counts make
    // sure no face or corner was passed over unjudged.
    EXPECT_EQ(check.faces, 24);
    EXPECT_EQ(check.mirrored_faces, 24);  // both nodes mirror
    EXPECT_EQ(check.wrong_fronts, 0) << check.first_wrong;
    EXPECT_EQ(check.close, check.corners);
    EXPECT_EQ(check.corners, 72);
}

TEST_F(LooksExport, MorphTargetsCarryTheirShapesNormals) {
    // A box morphing into a tall one: at the first frame the weights give
    // the tall shape, whose corner normals lean otherwise than the box's.
    W3dsScene s{};
    W3dsMesh box{};
    box.name = "Blob";
    for (int i = 0; i < 8; ++i) box.points.push_back({(i & 1) ? 5.0f : -5.0f, (i & 2) ? 5.0f : -5.0f, (i & 4) ? 5.0f : -5.0f});
    const uint16_t faces[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                                   {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    for (const auto& f : faces) box.faces.push_back({f[0], f[1], f[2], 7});
    // The same faces and point order as the box, so that the points of the two shapes match one to
    // one.
    W3dsMesh tall = box;
    tall.name = "Tall";
    // The half width goes from 5 to 2.5 in x and the half height from 5 to 20 in z.
    for (auto& p : tall.points) p.z *= 4, p.x *= 0.5f;
    s.meshes = {box, tall};
    s.frame_start = 0, s.frame_end = 10;
    W3dsNode blob{};
    blob.chunk = W3DS_NODE_OBJECT, blob.id = 0, blob.parent = -1, blob.name = "Blob";
    blob.position.keys = {w3ds_key(0, 0, 0, 0)};
    blob.rotation.keys = {w3ds_rotation_key(0, 0, 0, 0, 1)};
    blob.scale.keys = {w3ds_key(0, 1, 1, 1)};
    // Frame 0 shows "Tall" although the node's own mesh is "Blob", so the first frame cannot be
    // right without the morph weights.
    blob.morph.keys = {w3ds_morph_key(0, "Tall"), w3ds_morph_key(9, "Blob")};
    W3dsNode shape{};
    shape.chunk = W3DS_NODE_OBJECT, shape.id = 1, shape.parent = -1, shape.name = "Tall";
    // Hidden, so that the shape does not appear as an object of its own.
    shape.flags = W3DS_NODE_HIDDEN;
    shape.position.keys = {w3ds_key(0, 0, 0, 0)};
    s.nodes = {blob, shape};
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(w3ds_write(s, &bytes, &error)) << error;
    const std::string file = folder.file("morph.3ds");
    ASSERT_TRUE(write_bytes_file(file, bytes));
    ASSERT_EQ(export_file(file, folder.file("morph.glb")), "");
    Gltf g;
    ASSERT_TRUE(gltf_read(folder.file("morph.glb"), &g, &error)) << error;
    const GMesh& mesh = g.meshes[g.nodes[g.find("Blob")].mesh];
    // ASSERT, because the next line indexes the first target.
    ASSERT_FALSE(mesh.normal_targets.empty());
    ASSERT_FALSE(mesh.normal_targets[0].empty());
    const std::vector<GNode> pose = g.posed(0.0);
    // The weights are summed because the test does not fix how many targets the exporter writes.
    double weight = 0;
    for (double w : pose[g.find("Blob")].weights) weight += w;
    EXPECT_GT(weight, 0.5);  // the tall shape is what the first frame shows
    LookCheck check;
    check_looks(file, folder.file("morph.glb"), &check);
    // One box of 12 triangles with three corners each: the hidden shape adds none.
    EXPECT_EQ(check.corners, 36);
    EXPECT_EQ(check.close, check.corners);
}

TEST_F(LooksExport, EveryRealFileKeepsItsFrontsAndItsNormals) {
    const std::vector<std::string> files = real_3ds_files();
    if (files.empty()) GTEST_SKIP() << "no real .3ds files on this machine";
    LookCheck all;
    int exported = 0;
    std::string report;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string out = folder.file("real" + std::to_string(i) + ".glb");
        // A file that does not export is passed over, not failed; this test judges the looks of
        // those that do.
        if (!export_file(files[i], out).empty()) continue;
        ++exported;
        LookCheck one;
        check_looks(files[i], out, &one);
        // Lists just the files with corners outside the limit, so the report stays short. A line
        // is cut off at the buffer's size when the path is very long.
        if (one.close < one.corners) {
            char line[512];
            std::snprintf(line, sizeof line, "  %s: %lld of %lld corners within 2 degrees\n", files[i].c_str(),
                          static_cast<long long>(one.close), static_cast<long long>(one.corners));
            report += line;
        }
        // Fronts are held to zero errors in every file, while normals are judged over all files
        // together below.
        EXPECT_EQ(one.wrong_fronts, 0) << one.first_wrong << " (" << one.wrong_fronts << " of " << one.faces << ")";
        all.faces += one.faces, all.wrong_fronts += one.wrong_fronts, all.mirrored_faces += one.mirrored_faces;
        all.corners += one.corners, all.close += one.close;
        // Removed at once, so the exports do not pile up in the folder while the loop runs.
        std::remove(out.c_str());
    }
    std::printf("real files exported %d: %lld faces (%lld under mirroring nodes), %lld of %lld corners within 2 degrees\n%s",
                exported, static_cast<long long>(all.faces), static_cast<long long>(all.mirrored_faces),
                static_cast<long long>(all.close), static_cast<long long>(all.corners), report.c_str());
    // At least 99 percent, in whole numbers to avoid rounding: of 10000 corners 9900 pass and 9899
    // do not.
    EXPECT_GE(all.close * 100, all.corners * 99);
    // Needs at least one real file with a mirroring node. It also fails the test when no file was
    // exported, where the line above would hold as 0 >= 0.
    EXPECT_GT(all.mirrored_faces, 0);
}

}  // namespace
