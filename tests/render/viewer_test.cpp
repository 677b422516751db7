// The scene viewer in-process on the headless platform: the looks it gives a
// file's faces (materials, maps found beside the file, tiling), what it
// leaves out, the cameras it looks through, play's controls, and every real
// .3ds file on the machine drawn at its first frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/tool_input.h"
#include "render/driver.h"
#include "render/render.h"
#include "scene/corner_normals.h"
#include "tests/support/chunk_builder.h"
#include "tests/support/real_files.h"
#include "tools/scene/render_commands.h"
#include "tools/scene/viewer.h"
#include "tools/scene/viewer_camera.h"
#include "tools/scene/viewer_looks.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

namespace fs = std::filesystem;
using fixture3ds::Point;
using fixture3ds::Tri;

// --- Scenes written for these tests ------------------------------------

struct TestMaterial {
    std::string name;
    uint8_t r, g, b;  // diffuse
    std::string map;  // texture map file name, "" for none
    float u_scale, v_scale, u_offset, v_offset;
    bool two_sided = false;
    int transparency = 0;  // percent
};

// Leaves v_scale and both offsets at 0 and the material one-sided; a test that needs another value
// sets the field afterwards.
TestMaterial material(const std::string& name, uint8_t r, uint8_t g, uint8_t b, const std::string& map = "",
                      float u_scale = 0) {
    return TestMaterial{name, r, g, b, map, u_scale, 0, 0, 0, false};
}

// Describes one object for scene_file_bytes. Faces index into points, groups index into faces, and
// mapping is either empty or has one pair for each point. Nothing checks this, so wrong numbers go
// into the file as they are.
struct TestMesh {
    std::string name;
    std::vector<Point> points;
    std::vector<std::pair<float, float>> mapping;  // empty: none
    std::vector<Tri> faces;
    // A face listed in no group has no material; the bands test relies on that for its grey band.
    std::vector<std::pair<std::string, std::vector<uint16_t>>> groups;  // material, faces
    uint16_t node_flags = 0;  // 0x800: hidden in the file
    bool hidden_by_track = false;
};

// What scene_file_bytes turns into a file. The defaults give a scene with one camera, so a test
// that wants none has to switch it off.
struct TestScene {
    std::vector<TestMaterial> materials;
    std::vector<TestMesh> meshes;
    bool camera = true;  // "Camera01" straight in front, at (0, -50, 0)
    // These share one position, (-40, -40, 30), and differ by name alone.
    std::vector<std::string> more_cameras;
};

// A quad 20 wide and 20 high in the file's x-z plane around (cx, 0, cz),
// facing the front camera, mapped 0..1 from its lower left corner.
TestMesh quad(const std::string& name, float cx, float cz, float size = 20) {
    const float h = size / 2;
    TestMesh mesh;
    mesh.name = name;
    mesh.points = {{cx - h, 0, cz - h}, {cx + h, 0, cz - h}, {cx + h, 0, cz + h}, {cx - h, 0, cz + h}};
    // Just below 1, since 0.999 * 256 is 255.7 and stays within a page of 256 texels, where a full
    // 1 would wrap round to 0.
    mesh.mapping = {{0, 0}, {0.999f, 0}, {0.999f, 0.999f}, {0, 0.999f}};
    // The corners of both faces run in the order that faces the front camera; the two-sided test
    // swaps two of them to turn a quad away.
    mesh.faces = {{0, 1, 2, 0}, {0, 2, 3, 0}};
    return mesh;
}

std::vector<uint8_t> scene_file_bytes(const TestScene& scene) {
    ChunkBuilder b;
    fixture3ds::begin_file(b);
    for (const TestMaterial& m : scene.materials) {
        b.begin(0xAFFF);
        b.begin(0xA000).str(m.name).end();
        b.begin(0xA020).begin(0x0011).u8(m.r).u8(m.g).u8(m.b).end().end();
        if (m.two_sided) b.leaf(0xA081);
        if (m.transparency > 0) b.begin(0xA050).begin(0x0030).u16(static_cast<uint16_t>(m.transparency)).end().end();
        if (!m.map.empty()) {
            b.begin(0xA200);
            b.begin(0xA300).str(m.map).end();
            if (m.u_scale != 0) b.begin(0xA354).f32(m.u_scale).end();
            if (m.v_scale != 0) b.begin(0xA356).f32(m.v_scale).end();
            if (m.u_offset != 0) b.begin(0xA358).f32(m.u_offset).end();
            if (m.v_offset != 0) b.begin(0xA35A).f32(m.v_offset).end();
            b.end();
        }
        b.end();
    }
    for (const TestMesh& mesh : scene.meshes) {
        b.begin(0x4000).str(mesh.name);
        b.begin(0x4100);
        b.begin(0x4110).u16(static_cast<uint16_t>(mesh.points.size()));
        for (const Point& p : mesh.points) b.vec3(p.x, p.y, p.z);
        b.end();
        if (!mesh.mapping.empty()) {
            b.begin(0x4140).u16(static_cast<uint16_t>(mesh.mapping.size()));
            for (const auto& [u, v] : mesh.mapping) b.f32(u).f32(v);
            b.end();
        }
        b.begin(0x4120).u16(static_cast<uint16_t>(mesh.faces.size()));
        for (const Tri& t : mesh.faces) b.u16(t.a).u16(t.b).u16(t.c).u16(t.flags);
        for (const auto& [material, faces] : mesh.groups) {
            b.begin(0x4130).str(material).u16(static_cast<uint16_t>(faces.size()));
            for (uint16_t f : faces) b.u16(f);
            b.end();
        }
        b.end();
        b.end();
        b.end();
    }
    if (scene.camera) fixture3ds::camera(b, "Camera01", {0, -50, 0}, {0, 0, 0}, 0, 35);
    for (const std::string& name : scene.more_cameras) fixture3ds::camera(b, name, {-40, -40, 30}, {0, 0, 0}, 0, 35);
    fixture3ds::end_editor(b);

    // Every object gets a node that puts it where its points are, so that
    // the engine's own placement rule sees it.
    b.begin(0xB000);
    b.begin(0xB008).u32(0).u32(20).end();
    int node = 0;
    for (const TestMesh& mesh : scene.meshes) {
        fixture3ds::begin_node(b, 0xB002, node++, mesh.name, -1, mesh.node_flags);
        fixture3ds::position_track(b, {{0, {0, 0, 0}}});
        b.begin(0xB022);
        fixture3ds::track_header(b, 0, 1);
        fixture3ds::key_header(b, 0);
        b.vec3(1, 1, 1);
        b.end();
        if (mesh.hidden_by_track) {
            b.begin(0xB029);
            fixture3ds::track_header(b, 0, 1);
            fixture3ds::key_header(b, 0);
            b.end();
        }
        b.end();
    }
    b.end();
    fixture3ds::end_file(b);
    return b.bytes();
}

// Creates missing folders, replaces a file of the same name and hands the path back, so the call
// can be nested in the one that opens the file.
std::string write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

std::string temp_path(const std::string& name) { return ::testing::TempDir() + "viewer_test/" + name; }

std::string write_test_scene(const std::string& name, const TestScene& scene) {
    return write_bytes(temp_path(name), scene_file_bytes(scene));
}

// An 8x8 PNG in four quadrants: top left red, top right green, bottom left
// blue, bottom right yellow.
void write_quadrant_png(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    uint8_t rgb[8 * 8 * 3];
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool top = y < 4, left = x < 4;
            uint8_t* p = &rgb[(y * 8 + x) * 3];
            // Red is set in the top left and bottom right, green in the top right and bottom
            // right; where both are set the quadrant is yellow.
            p[0] = (top && left) || (!top && !left) ? 255 : 0;
            p[1] = (top && !left) || (!top && !left) ? 255 : 0;
            p[2] = !top && left ? 255 : 0;
        }
    // An ASSERT leaves just this helper, which therefore returns void; the calling test is marked
    // as failed but runs on.
    ASSERT_NE(stbi_write_png(path.c_str(), 8, 8, 3, rgb, 8 * 3), 0);
}

// --- Looking at the picture -------------------------------------------

struct Colour {
    int r, g, b;  // 0..63
};

// Reads the shared render_buffer, so the viewer passed in must be the one drawn last, or its
// palette will not belong to the pixels. x must lie in 0..319 and y in 0..199.
Colour colour_at(const Viewer& viewer, int x, int y) {
    const uint8_t index = render_buffer[y * 320 + x];
    return {viewer.palette.rgb[3 * index], viewer.palette.rgb[3 * index + 1], viewer.palette.rgb[3 * index + 2]};
}

// Tests for palette entry 0, not for black: a dark pixel of an object still counts as covered.
bool background(int x, int y) { return render_buffer[y * 320 + x] == 0; }

// Which primary a colour is clearly nearest to: 'r', 'g', 'b', 'y' (red and
// green), 'w' (all three), or '?'.
char hue(Colour c) {
    // A channel counts when it is above half of the strongest one. For (57, 5, 5) the half is 28,
    // so just red remains and the answer is 'r'; (40, 30, 5) gives 'y'. Below 8 a colour is too
    // dark to judge, and red with blue or green with blue has no letter.
    const int high = std::max({c.r, c.g, c.b});
    if (high < 8) return '?';
    const bool r = c.r > high / 2, g = c.g > high / 2, b = c.b > high / 2;
    if (r && g && b) return 'w';
    if (r && g) return 'y';
    if (r && !g && !b) return 'r';
    if (g && !r && !b) return 'g';
    if (b && !r && !g) return 'b';
    return '?';
}

// The hue most pixels of the box x0..x1, y0..y1 have.
char main_hue(const Viewer& viewer, int x0, int y0, int x1, int y1) {
    // The character itself is the index, and hue returns ASCII letters or '?', so 128 counters are
    // enough. Both box limits are included. A tie goes to the lower character code.
    int counts[128] = {};
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) ++counts[static_cast<unsigned char>(hue(colour_at(viewer, x, y)))];
    int best = 0;
    for (int c = 1; c < 128; ++c)
        if (counts[c] > counts[best]) best = c;
    return static_cast<char>(best);
}

// Opens a viewer for the length of a scope and closes it on leaving, also when an ASSERT returns
// early or the open failed. An empty error means the file was opened.
struct OpenViewer {
    Viewer viewer{};
    std::string error;
    explicit OpenViewer(const std::string& file, const std::string& camera = "") {
        ViewerOptions options;
        options.file = file;
        options.camera = camera;
        error = viewer_open(options, &viewer);
    }
    ~OpenViewer() { viewer_close(&viewer); }
};

// Where the camera-space point lands on the picture.
void project(const Viewer& viewer, const Vec3& p, int* x, int* y) {
    // While orbiting the viewer looks through its own camera, and file_camera may then be null.
    // The point needs a z other than 0. One on the camera's axis lands at (160, 100). Rounding
    // down rather than towards zero keeps a point just left of the picture at -1, outside it.
    const Camera& camera = viewer.orbiting ? viewer.own_camera : *viewer.file_camera;
    *x = static_cast<int>(std::floor(camera.scale_x * p.x / p.z + 160.0));
    *y = static_cast<int>(std::floor(100.0 - camera.scale_y * p.y / p.z));
}

// --- Tests -------------------------------------------------------------

TEST(ViewerLooks, EveryFaceInItsOwnMaterialAndFacesWithoutOneInGrey) {
    // One object of four bands, left to right: red, green, blue, and no
    // material at all.
    TestScene scene;
    scene.materials = {material("Red", 230, 20, 20), material("Green", 20, 230, 20), material("Blue", 20, 20, 230)};
    TestMesh bands;
    bands.name = "Bands";
    // Five pairs of points, low and high, at x = -20, -10, 0, 10 and 20; neighbouring bands share
    // a pair.
    for (int i = 0; i <= 4; ++i) {
        bands.points.push_back({-20.0f + 10 * i, 0, -8});
        bands.points.push_back({-20.0f + 10 * i, 0, 8});
    }
    for (uint16_t i = 0; i < 4; ++i) {
        // Band 1 has corners 2, 3, 4 and 5 and gives faces 2 and 3; in general band i owns faces
        // 2i and 2i + 1, which is how the groups below number them.
        const uint16_t a = 2 * i, b = 2 * i + 1, c = 2 * i + 2, d = 2 * i + 3;
        bands.faces.push_back({a, c, d, 0});
        bands.faces.push_back({a, d, b, 0});
    }
    // Faces 6 and 7, the last band, are left out on purpose.
    bands.groups = {{"Red", {0, 1}}, {"Green", {2, 3}}, {"Blue", {4, 5}}};
    scene.meshes = {bands};
    OpenViewer open(write_test_scene("bands.3ds", scene));
    ASSERT_EQ(open.error, "");
    viewer_draw(&open.viewer, 0);

    // Band centres at x = -15, -5, 5, 15 on the middle row.
    const Camera& camera = *open.viewer.file_camera;
    std::string seen;
    for (float x : {-15.0f, -5.0f, 5.0f, 15.0f}) {
        // The camera stands 50 in front of the plane the points lie in, so the depth to divide by
        // is 50.
        const int sx = static_cast<int>(160 + camera.scale_x * x / 50);
        // A box of 7 by 7 pixels and its commonest hue, so that a few odd pixels do not decide the
        // result.
        seen += main_hue(open.viewer, sx - 3, 97, sx + 3, 103);
    }
    EXPECT_EQ(seen, "rgbw");
}

TEST(ViewerLooks, MapsFoundBesideTheFileWithoutRegardToCaseRightWayUpWithTiling) {
    struct Case {
        const char* what;
        std::string map_file;  // where the picture is written, below the case's folder
        std::string map_name;  // what the material calls it
        float u_scale;
        const char* top_row;    // hues along the quad's top quarter, left to right
        const char* bottom_row;
    };
    // The untiled cases expect the quadrants as drawn. With a scale of 2, the sample at x = -4
    // lies 11/30 across the quad, which doubles to 0.73 and falls in the right half, green; x = 4
    // doubles to 1.27, wraps to 0.27 and is red again.
    const Case cases[] = {
        {"same folder, other case", "models/CHECK.PNG", "check.png", 0, "rrgg", "bbyy"},
        {"a textures folder beside", "Textures/Check.png", "CHECK.PNG", 0, "rrgg", "bbyy"},
        {"a DOS path in the name", "models/check.png", "C:\\MAPS\\CHECK.PNG", 0, "rrgg", "bbyy"},
        {"another format under the name", "textures/check.PNG", "CHECK.RGB", 0, "rrgg", "bbyy"},
        {"tiled twice across", "models/check.png", "check.png", 2, "rgrg", "byby"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A folder for each case, so that no case can find a picture written by another.
        const std::string folder = temp_path("maps" + std::to_string(n++) + "/");
        write_quadrant_png(folder + c.map_file);
        TestScene scene;
        scene.materials = {material("Mapped", 128, 128, 128, c.map_name, c.u_scale)};
        // 30 wide, reaching from -15 to 15, so the samples at 4 and 11 on either side stay inside
        // it and clear of the seam in the middle.
        TestMesh mesh = quad("Quad", 0, 0, 30);
        mesh.groups = {{"Mapped", {0, 1}}};
        scene.meshes = {mesh};
        const std::string file = write_bytes(folder + "models/scene.3ds", scene_file_bytes(scene));
        OpenViewer open(file);
        ASSERT_EQ(open.error, "") << c.what;
        // The message is evaluated just when the check fails, so front() is not called on an empty
        // list.
        EXPECT_TRUE(open.viewer.looks.notes.empty()) << c.what << ": " << open.viewer.looks.notes.front();
        viewer_draw(&open.viewer, 0);
        const Camera& camera = *open.viewer.file_camera;
        std::string top, bottom;
        for (float x : {-11.0f, -4.0f, 4.0f, 11.0f}) {
            const int sx = static_cast<int>(160 + camera.scale_x * x / 50);
            // 11 above the middle is well inside the upper half of a quad reaching to 15; the row
            // below mirrors it.
            const int top_y = static_cast<int>(100 - camera.scale_y * 11 / 50);
            const int bottom_y = static_cast<int>(100 + camera.scale_y * 11 / 50);
            top += main_hue(open.viewer, sx - 1, top_y - 1, sx + 1, top_y + 1);
            bottom += main_hue(open.viewer, sx - 1, bottom_y - 1, sx + 1, bottom_y + 1);
        }
        EXPECT_EQ(top, c.top_row) << c.what;
        EXPECT_EQ(bottom, c.bottom_row) << c.what;
    }
}

TEST(ViewerLooks, MapsThatCannotBeUsedAreNotedAndTheFaceShadedInItsColour) {
    const std::string folder = temp_path("badmaps/");
    write_bytes(folder + "broken.png", {0x89, 'P', 'N', 'G', 1, 2, 3, 4, 5});
    // A JPEG whose Huffman table claims 16 x 255 codes.
    std::vector<uint8_t> huffman = {0xFF, 0xD8, 0xFF, 0xC4, 0x10, 0x13, 0x00};
    huffman.insert(huffman.end(), 16, 0xFF);
    huffman.insert(huffman.end(), 4096, 0x07);
    write_bytes(folder + "huffman.jpg", huffman);
    struct Case {
        const char* map;
        const char* note;
    };
    for (const Case& c : {Case{"nothere.tga", "not found"}, Case{"broken.png", "not a PNG, JPEG"},
                          Case{"huffman.jpg", "JPEG: Bogus Huffman table"},
                          Case{"../../../../etc/passwd", "not found"}}) {
        TestScene scene;
        scene.materials = {material("Green", 20, 230, 20, c.map)};
        TestMesh mesh = quad("Quad", 0, 0);
        mesh.groups = {{"Green", {0, 1}}};
        scene.meshes = {mesh};
        OpenViewer open(write_bytes(folder + "scene.3ds", scene_file_bytes(scene)));
        ASSERT_EQ(open.error, "") << c.map;
        ASSERT_EQ(open.viewer.looks.notes.size(), 1u) << c.map;
        EXPECT_NE(open.viewer.looks.notes[0].find(c.note), std::string::npos) << open.viewer.looks.notes[0];
        viewer_draw(&open.viewer, 0);
        EXPECT_EQ(main_hue(open.viewer, 155, 95, 165, 105), 'g') << c.map;
    }
}

TEST(ViewerLooks, TransparentFacesShowWhatLiesBehindThroughADither) {
    for (const int transparency : {0, 50}) {
        TestScene scene;
        scene.materials = {material("Glass", 255, 0, 0), material("Wall", 0, 255, 0)};
        scene.materials[0].transparency = transparency;
        TestMesh glass = quad("Glass", 0, 0), wall = quad("Wall", 0, 0, 30);
        for (Point& p : wall.points) p.y = 15;  // behind the glass
        glass.groups = {{"Glass", {0, 1}}};
        wall.groups = {{"Wall", {0, 1}}};
        scene.meshes = {glass, wall};
        OpenViewer open(write_test_scene("glass.3ds", scene));
        ASSERT_EQ(open.error, "");
        viewer_draw(&open.viewer, 0);
        int red = 0, green = 0;
        for (int y = 90; y <= 110; ++y)
            for (int x = 150; x <= 170; ++x) {
                const char h = hue(colour_at(open.viewer, x, y));
                red += h == 'r';
                green += h == 'g';
            }
        if (transparency == 0) {
            EXPECT_EQ(green, 0);
            EXPECT_GT(red, 400);
        } else {
            // Half the pixels of the glass show the wall behind it.
            EXPECT_GT(red, 150) << green;
            EXPECT_GT(green, 150) << red;
        }
    }
}

TEST(ViewerLooks, FaceTexelsKeepAFaceWholeAcrossPageEdges) {
    Vertex a{}, b{}, c{};
    const Vertex* corners[3] = {&a, &b, &c};
    float out[6];
    // A face from u 250 to 262 stays one run of texels (the filler tiles),
    // not 250 .. 255 and back to 6.
    a.u = 250, b.u = 262, c.u = 256, a.v = -10, b.v = -3, c.v = 5;
    viewer_face_texels(corners, TextureMap{nullptr, 0, 0, 0, 0, 0, 0}, out);
    EXPECT_FLOAT_EQ(out[0], 250);
    EXPECT_FLOAT_EQ(out[2], 262);
    EXPECT_FLOAT_EQ(out[1], 246);  // v moved up by one page as a whole
    EXPECT_FLOAT_EQ(out[5], 261);
    // Tiling and offset: u * 2 + 0.25 page.
    a.u = 10, b.u = 20, c.u = 30;
    viewer_face_texels(corners, TextureMap{nullptr, 0, 2, 1, 0.25f, 0, 0}, out);
    EXPECT_FLOAT_EQ(out[0], 84);
    EXPECT_FLOAT_EQ(out[4], 124);
    // A quarter turn of the map: the mapping turns about the middle of the
    // map the other way.
    a.u = 256, a.v = 128, b.u = 128, b.v = 128, c.u = 128, c.v = 256;
    viewer_face_texels(corners, TextureMap{nullptr, 0, 1, 1, 0, 0, 90}, out);
    const float turned[6] = {128, 0, 128, 128, 256, 128};
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(out[k], turned[k], 1e-3) << k;
    // Coordinates that are not finite count as 0.
    a.u = std::nanf("");
    b.u = INFINITY;
    viewer_face_texels(corners, TextureMap{nullptr, 0, 1, 1, 0, 0, 0}, out);
    EXPECT_FLOAT_EQ(out[0], 0);
    EXPECT_FLOAT_EQ(out[2], 0);
}

TEST(ViewerScene, HiddenObjectsAreLeftOut) {
    TestScene scene;
    // The quads are 20 wide with centres 22 apart, which leaves a gap of 2, so each sample below
    // can hit its own quad alone.
    TestMesh shown = quad("Shown", -22, 0), marked = quad("Marked", 0, 0), tracked = quad("Tracked", 22, 0);
    // The two ways a file can hide an object: a flag in its node and a hide track.
    marked.node_flags = 0x800;
    tracked.hidden_by_track = true;
    scene.meshes = {shown, marked, tracked};
    OpenViewer open(write_test_scene("hidden.3ds", scene));
    ASSERT_EQ(open.error, "");
    viewer_draw(&open.viewer, 0);
    const Camera& camera = *open.viewer.file_camera;
    auto x_of = [&](float x) { return static_cast<int>(160 + camera.scale_x * x / 50); };
    // The visible quad shows that something was drawn at all; without it the two background checks
    // would also pass on an empty picture.
    EXPECT_FALSE(background(x_of(-22), 100));
    EXPECT_TRUE(background(x_of(0), 100));
    EXPECT_TRUE(background(x_of(22), 100));
}

TEST(ViewerScene, FacesOfTwoSidedMaterialsShowFromBehindToo) {
    // Two quads turned away from the camera (corners in the other order):
    // the one in a two-sided material shows, the other does not.
    TestScene scene;
    // Both materials have the same colour, so the two-sided flag is the one difference between
    // them.
    scene.materials = {material("Once", 20, 230, 20), material("Twice", 20, 230, 20)};
    scene.materials[1].two_sided = true;
    TestMesh once = quad("Once", -12, 0), twice = quad("Twice", 12, 0);
    // Swapping two corners turns face 0, 1, 2 into 0, 2, 1, which faces the other way.
    for (TestMesh* mesh : {&once, &twice})
        for (Tri& t : mesh->faces) std::swap(t.b, t.c);
    once.groups = {{"Once", {0, 1}}};
    twice.groups = {{"Twice", {0, 1}}};
    scene.meshes = {once, twice};
    OpenViewer open(write_test_scene("two_sided.3ds", scene));
    ASSERT_EQ(open.error, "");
    viewer_draw(&open.viewer, 0);
    const Camera& camera = *open.viewer.file_camera;
    auto x_of = [&](float x) { return static_cast<int>(160 + camera.scale_x * x / 50); };
    EXPECT_TRUE(background(x_of(-12), 100));
    EXPECT_EQ(main_hue(open.viewer, x_of(12) - 3, 97, x_of(12) + 3, 103), 'g');
}

TEST(ViewerScene, ThousandsOfObjectsOfAnyIdAreAllDrawn) {
    // 1,000 objects of 200 faces each (a 10x10 grid of quads), 40 across
    // and 25 down, seen from far in front: ids run to 999, far past the
    // show's 100 slots.
    constexpr int COLUMNS = 40, ROWS = 25, CELLS = 10;
    TestScene scene;
    scene.camera = false;
    scene.more_cameras = {};
    for (int row = 0; row < ROWS; ++row) {
        for (int column = 0; column < COLUMNS; ++column) {
            TestMesh mesh;
            mesh.name = "O" + std::to_string(row * COLUMNS + column);
            // An object is 1.0 wide and its neighbour starts 1.25 further on, so 0.25 of
            // background separates them. Centring the grid puts the first column at x = -25 and
            // the first row at z = -15.625.
            const float x0 = (column - COLUMNS / 2.0f) * 1.25f, z0 = (row - ROWS / 2.0f) * 1.25f;
            for (int j = 0; j <= CELLS; ++j)
                for (int i = 0; i <= CELLS; ++i) mesh.points.push_back({x0 + i * 0.1f, 0, z0 + j * 0.1f});
            for (int j = 0; j < CELLS; ++j)
                for (int i = 0; i < CELLS; ++i) {
                    // A row has 11 points, one more than its cells. Cell 3 of row 2 has a = 25, b
                    // = 26, c = 37 and d = 36.
                    const uint16_t a = static_cast<uint16_t>(j * (CELLS + 1) + i);
                    const uint16_t b = static_cast<uint16_t>(a + 1), c = static_cast<uint16_t>(a + CELLS + 2),
                                   d = static_cast<uint16_t>(a + CELLS + 1);
                    mesh.faces.push_back({a, b, c, 0});
                    mesh.faces.push_back({a, c, d, 0});
                }
            scene.meshes.push_back(std::move(mesh));
        }
    }
    const std::string file = write_test_scene("thousand.3ds", scene);
    ViewerOptions options;
    options.file = file;
    Viewer viewer{};
    ASSERT_EQ(viewer_open(options, &viewer), "");
    // Seen straight from the front rather than from the framing corner.
    viewer_start_orbit(&viewer);
    viewer.orbit.yaw = static_cast<float>(M_PI);
    viewer.orbit.pitch = 0;
    // Has to come before the walk below, which reads the transformed points and the pixels this
    // call leaves behind.
    viewer_draw(&viewer, 0);
    int objects = 0, drawn = 0;
    int64_t faces = 0;
    for (const WorldNode* node = render_state.scene->world_first; node; node = node->next) {
        // The element is a MeshObject just for nodes of this type, so the others must be skipped
        // before the cast.
        if (node->type != WORLD_OBJECT) continue;
        const MeshObject* object = static_cast<const MeshObject*>(node->element);
        ++objects;
        faces += object->face_count;
        int x = 0, y = 0;
        // Vertex 10 * 11 / 2 + 5 = 60 is point 5 of row 5, the middle of the grid.
        project(viewer, object->vertices[CELLS * (CELLS + 1) / 2 + CELLS / 2].transformed, &x, &y);
        // The bounds come first because background indexes the buffer without checking.
        if (x >= 0 && x < 320 && y >= 0 && y < 200 && !background(x, y)) ++drawn;
    }
    // The results are plain numbers by now, so nothing below reads the scene after it is closed.
    viewer_close(&viewer);
    EXPECT_EQ(objects, 1000);
    EXPECT_EQ(faces, 200000);
    EXPECT_EQ(drawn, 1000);
}

TEST(ViewerCamera, FileCameraByNameOrTheFramingCameraWhenThereIsNone) {
    TestScene scene;
    scene.meshes = {quad("Quad", 0, 0)};
    scene.more_cameras = {"Side"};
    const std::string file = write_test_scene("cameras.3ds", scene);
    {
        // Each viewer lives in a block of its own, so it is closed before the next one opens; they
        // draw through the same shared render state.
        OpenViewer open(file);
        ASSERT_EQ(open.error, "");
        ASSERT_NE(open.viewer.file_camera, nullptr);
        EXPECT_STREQ(open.viewer.file_camera->name, "Camera01");
    }
    {
        OpenViewer open(file, "Side");
        ASSERT_EQ(open.error, "");
        EXPECT_STREQ(open.viewer.file_camera->name, "Side");
    }
    {
        OpenViewer open(file, "Nobody");
        // The message also lists the cameras the file does have, in file order.
        EXPECT_NE(open.error.find("no camera named \"Nobody\" (it has \"Camera01\", \"Side\")"), std::string::npos)
            << open.error;
    }
    // Without cameras, and with a stray vertex at 1e35 in a face of its own,
    // the framing camera still frames the quad: it fills a fair share of
    // the picture.
    TestScene stray;
    stray.camera = false;
    TestMesh far;
    far.name = "Stray";
    // Squaring 1e35 overflows a float, so these points would swamp any framing that simply took in
    // every vertex.
    far.points = {{1e35f, 0, 0}, {1e35f, 0, 1}, {1e35f, 1, 0}};
    far.faces = {{0, 1, 2, 0}};
    stray.meshes = {quad("Quad", 0, 0), far};
    OpenViewer open(write_test_scene("stray.3ds", stray));
    ASSERT_EQ(open.error, "");
    EXPECT_EQ(open.viewer.file_camera, nullptr);
    EXPECT_TRUE(open.viewer.orbiting);
    viewer_draw(&open.viewer, 0);
    const int covered = static_cast<int>(std::count_if(render_buffer, render_buffer + 64000, [](uint8_t p) { return p != 0; }));
    // At least a tenth of the picture, 6400 pixels; had the camera backed off to take in the stray
    // face, the quad would shrink to nothing.
    EXPECT_GT(covered, 64000 / 10);
}

TEST(ViewerCamera, RobustBoxIgnoresFarStraysButKeepsTheObjectsExtremes) {
    std::vector<Vec3> points;
    // 1001 points at steps of 0.01, against three strays, so the box must leave out the few
    // without trimming either end of the many.
    for (int i = 0; i <= 1000; ++i) points.push_back({static_cast<float>(i) / 100.0f, 0, 0});  // 0..10
    points.push_back({1e35f, 0, 0});
    points.push_back({-1e35f, 3, 0});
    points.push_back({NAN, 0, 0});
    Vec3 low, high;
    ASSERT_TRUE(viewer_robust_box(points, &low, &high));
    EXPECT_FLOAT_EQ(low.x, 0.0f);
    EXPECT_FLOAT_EQ(high.x, 10.0f);
    // With no finite point there is no box to give, and the function says so by returning false.
    EXPECT_FALSE(viewer_robust_box({{NAN, 0, 0}}, &low, &high));
}

// play, driven by scripted keys: the frame shown and the title after each
// screen copy.
struct Shown {
    // Compared between copies to tell whether the picture changed.
    uint64_t hash;
    std::string title;
};

// Runs the play command to its end and returns one entry for each finished screen copy. It returns
// just when play stops, so the caller must have scripted an Escape beforehand.
std::vector<Shown> run_play(const std::string& file) {
    std::vector<Shown> shown;
    headless_set_present_callback([&](const HeadlessPresentation& p) {
        // Presentations in the middle of a copy are skipped, so entry i belongs to copy i + 1.
        if (p.ends_copy) shown.push_back({p.hash, headless_window_title()});
    });
    // The command takes writable char pointers, hence a copy of the const path.
    std::string arg0 = file;
    char* argv[] = {arg0.data()};
    EXPECT_EQ(scene_play_command(1, argv), 0);
    // The callback holds a reference to the local list, so it has to be removed before that list
    // goes away.
    headless_set_present_callback({});
    return shown;
}

TEST(ViewerPlay, PauseStepOrbitZoomHomeAndEscape) {
    TestScene scene;
    scene.meshes = {quad("Quad", 0, 0)};
    const std::string file = write_test_scene("play.3ds", scene);
    // Scripted input and the headless state outlive a test, so both are cleared before the keys
    // are queued.
    headless_reset();
    headless_tool_input_reset();
    // Copies count from 1 and entries of shown from 0, so a key at copy n shows its effect in
    // shown[n]. Space at copy 2 pauses from shown[2] on, Right at copy 4 steps to frame 2 in
    // shown[4], and Escape at copy 10 ends the run with ten entries.
    headless_tool_key_at_copy(2, TOOL_KEY_SPACE);
    headless_tool_key_at_copy(4, TOOL_KEY_RIGHT);
    headless_tool_key_at_copy(5, TOOL_KEY_UP);
    headless_tool_key_at_copy(6, TOOL_KEY_PLUS);
    headless_tool_key_at_copy(7, TOOL_KEY_HOME);
    headless_tool_drag_at_copy(8, 40, 0);
    // Held with Shift, the key must turn the camera; the last title still says frame 2, so it did
    // not step back.
    headless_tool_key_at_copy(9, TOOL_KEY_LEFT, true);
    headless_tool_key_at_copy(10, TOOL_KEY_ESCAPE);
    const std::vector<Shown> shown = run_play(file);
    ASSERT_EQ(shown.size(), 10u);
    // The space after each number keeps "frame 1" from matching a frame such as 10.
    const char* frames[] = {"frame 0 ", "frame 1 ", "frame 1 ", "frame 1 ", "frame 2 ",
                            "frame 2 ", "frame 2 ", "frame 2 ", "frame 2 ", "frame 2 "};
    for (size_t i = 0; i < shown.size(); ++i) {
        EXPECT_NE(shown[i].title.find("play.3ds"), std::string::npos) << shown[i].title;
        EXPECT_NE(shown[i].title.find(frames[i]), std::string::npos) << i << ": " << shown[i].title;
        EXPECT_EQ(shown[i].title.find("(paused)") != std::string::npos, i >= 2) << i << ": " << shown[i].title;
    }
    // The quad stands still: paused frames show the same picture.
    EXPECT_EQ(shown[2].hash, shown[3].hash);
    // Frame 2 against frame 1: the step changes the number in the title but not the picture.
    EXPECT_EQ(shown[4].hash, shown[1].hash);
    // Up orbits, + zooms in, Home comes back to the file's camera; the drag
    // and Shift+Left orbit again.
    EXPECT_NE(shown[5].hash, shown[4].hash);
    EXPECT_NE(shown[6].hash, shown[5].hash);
    EXPECT_NE(shown[5].title.find("orbit"), std::string::npos);
    // One Home undoes both the orbit and the zoom.
    EXPECT_EQ(shown[7].hash, shown[4].hash);
    EXPECT_NE(shown[8].hash, shown[7].hash);
    EXPECT_NE(shown[9].hash, shown[8].hash);
    // Leaves no scripted keys behind for a test that runs later in the same process.
    headless_tool_input_reset();
}

// --- Every real file ---------------------------------------------------

// Whether the file's smoothing groups draw most of its corners flat (the
// corner takes its face's own normal): such a file shows a shade per plane
// that faces the eye, and few colours where it has few planes.
bool flat_by_groups(const Scene* scene) {
    int64_t corners = 0, flat = 0;
    for (const WorldNode* n = scene ? scene->world_first : nullptr; n; n = n->next) {
        if (n->type != WORLD_OBJECT || !n->element) continue;
        const MeshObject* o = static_cast<const MeshObject*>(n->element);
        if (!o->smoothing || !o->faces) continue;
        MeshObject faceted = *o;
        const std::vector<Vec3> rule = scn_object_corner_normals(o);
        for (int32_t f = 0; f < o->face_count; ++f) {
            uint32_t none = 0;
            faceted.smoothing = &none;
            faceted.faces = &o->faces[f];
            faceted.face_count = 1;
            const std::vector<Vec3> own = scn_object_corner_normals(&faceted);
            for (int k = 0; k < 3; ++k) {
                const Vec3& a = rule[3 * f + k];
                ++corners;
                flat += a.x * own[k].x + a.y * own[k].y + a.z * own[k].z > 0.9999f;
            }
        }
    }
    return corners > 0 && flat * 2 >= corners;
}

TEST(ViewerRealFiles, EveryFileShowsItsObjectsAtItsFirstFrameInShadesAndColours) {
    const std::vector<std::string> files = real_3ds_files();
    if (files.empty()) GTEST_SKIP() << "no real .3ds files on this machine";
    // A cube shows three or four shades, whatever the viewer does.
    constexpr int kShadedFaces = 50;
    int drawn = 0, shaded = 0, colourful = 0;
    std::vector<std::string> not_loaded, too_small, flat, faceted, no_area;
    for (const std::string& file : files) {
        ViewerOptions options;
        options.file = file;
        Viewer viewer{};
        const std::string error = viewer_open(options, &viewer);
        if (!error.empty()) {
            not_loaded.push_back(error);
            continue;
        }
        viewer_draw(&viewer, viewer.first_frame);
        // Faces with an area: a file whose faces are all lines or points
        // (some writers make such files of models they cannot convert) has
        // nothing to cover the picture with; one of few faces few shades.
        int faces = 0;
        for (const WorldNode* n = render_state.scene ? render_state.scene->world_first : nullptr; n; n = n->next) {
            if (n->type != WORLD_OBJECT) continue;
            const MeshObject* o = static_cast<const MeshObject*>(n->element);
            for (int f = 0; f < o->face_count; ++f) {
                const Vec3 &a = o->faces[f].va->position, &b = o->faces[f].vb->position, &c = o->faces[f].vc->position;
                const Vec3 u{b.x - a.x, b.y - a.y, b.z - a.z}, v{c.x - a.x, c.y - a.y, c.z - a.z};
                const Vec3 n3{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
                faces += n3.x != 0 || n3.y != 0 || n3.z != 0;
            }
        }
        if (faces == 0) {
            viewer_close(&viewer);
            no_area.push_back(file);
            continue;
        }
        const bool by_planes = flat_by_groups(render_state.scene);
        if (by_planes) faceted.push_back(file);
        ++drawn;
        int covered = 0;
        std::set<int> colours;
        for (int i = 0; i < 64000; ++i) {
            const uint8_t p = render_buffer[i];
            covered += p != 0;
            const uint8_t* rgb = &viewer.palette.rgb[3 * p];
            colours.insert(rgb[0] << 12 | rgb[1] << 6 | rgb[2]);
        }
        viewer_close(&viewer);
        if (covered * 200 < 64000) too_small.push_back(file + " (" + std::to_string(covered) + " pixels)");
        if (faces < kShadedFaces && !by_planes) continue;
        ++shaded;
        // A faceted file shows at least two shades beside the background.
        if (colours.size() >= 8 || (by_planes && colours.size() >= 3)) {
            ++colourful;
        } else {
            flat.push_back(file + " (" + std::to_string(colours.size()) + " colours)");
        }
    }
    auto list = [](const std::vector<std::string>& items) {
        std::string text;
        for (const std::string& item : items) text += "\n  " + item;
        return text;
    };
    std::printf("real files: %zu, drawn %d (%d of the %d with %d faces or more or faceted in 8 colours or more), "
                "flat by their groups %zu, not loaded %zu%s\nno face with an area:%s\nfewer colours:%s\n",
                files.size(), drawn, colourful, shaded, kShadedFaces, faceted.size(), not_loaded.size(),
                list(not_loaded).c_str(), list(no_area).c_str(), list(flat).c_str());
    EXPECT_TRUE(too_small.empty()) << "objects cover less than 0.5% of the picture:" << list(too_small);
    EXPECT_GE(colourful * 10, shaded * 9) << "8 colours or more on fewer than 9 files in 10:" << list(flat);
    // What does not load here is a file with nothing to draw, never a
    // reader's refusal (the empty file aside).
    for (const std::string& error : not_loaded)
        EXPECT_TRUE(error.find("nothing to look at") != std::string::npos || error.find("empty.3ds") != std::string::npos)
            << error;
}

}  // namespace
