// The pack's three 3D scenes: "temp.3ds" (a stone circle with shiny objects,
// under the credit captions), "shade.3ds" (shiny objects that leave blur
// trails) and "home.3ds" (a hall to fly through). Everything is computed
// from fixed numbers, so the files are byte-identical on every run.
//
// Coordinates are the 3DS file's: z up, the ground at z = 0.
// The show serves mesh object k from texture slot k, and element ids follow
// creation order, so each scene writes its meshes first, in id order.
#include <cmath>
#include <cstdio>
#include <string>

#include "content/mesh.h"
#include "content/pack.h"
#include "content/scenes.h"
#include "content/writer_3ds.h"

namespace {

constexpr float PI = 3.14159265359f;
constexpr float TWO_PI = 2.0f * PI;

W3dsVec vec(float x, float y, float z) { return {x, y, z}; }
W3dsVec add(W3dsVec a, W3dsVec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

// Rotation of a point about z by angle a (radians).
W3dsVec turn_z(W3dsVec p, float a) {
    float c = std::cos(a), s = std::sin(a);
    return {c * p.x - s * p.y, s * p.x + c * p.y, p.z};
}

W3dsVec turn_x(W3dsVec p, float a) {
    float c = std::cos(a), s = std::sin(a);
    return {p.x, c * p.y - s * p.z, s * p.y + c * p.z};
}

struct Builder {
    W3dsScene scene{};
    uint16_t next_node = 0;
};

// A mesh whose local shape is given around its own origin; the file holds it
// at that origin in world space, and the mesh matrix (identity axes, that
// origin) brings it back to local coordinates when the engine reads it.
void add_mesh(Builder* b, const std::string& name, const MeshData& local, W3dsVec origin) {
    W3dsMesh mesh{};
    mesh.name = name;
    for (const W3dsVec& p : local.points) mesh.points.push_back(add(p, origin));
    mesh.faces = local.faces;
    mesh.uvs = local.uvs;
    mesh.has_matrix = true;
    mesh.axes[0] = vec(1, 0, 0);
    mesh.axes[1] = vec(0, 1, 0);
    mesh.axes[2] = vec(0, 0, 1);
    mesh.origin = origin;
    b->scene.meshes.push_back(mesh);
}

// An object node at rest at pos (in its parent's space): position, identity
// rotation and unit scale, each a one-key track that callers may replace.
W3dsNode object_node(const std::string& name, int16_t parent, W3dsVec pos) {
    W3dsNode node{};
    node.chunk = W3DS_NODE_OBJECT;
    node.parent = parent;
    node.name = name;
    node.position.keys.push_back(w3ds_key(0, pos.x, pos.y, pos.z));
    node.rotation.keys.push_back(w3ds_rotation_key(0, 0, 0, 0, 1));
    node.scale.keys.push_back(w3ds_key(0, 1, 1, 1));
    return node;
}

W3dsNode dummy_node(const std::string& instance, int16_t parent, W3dsVec pos) {
    W3dsNode node = object_node("$$$DUMMY", parent, pos);
    node.instance = instance;
    return node;
}

int16_t push_node(Builder* b, W3dsNode node) {
    node.id = b->next_node++;
    b->scene.nodes.push_back(node);
    return static_cast<int16_t>(node.id);
}

// A morph target: kept out of sight by a zero scale (the engine draws a
// collapsed shape as nothing) and marked hidden for editors.
void push_morph_target(Builder* b, const std::string& name) {
    W3dsNode node = object_node(name, -1, vec(0, 0, 0));
    node.flags = W3DS_NODE_HIDDEN;
    node.scale.keys[0] = w3ds_key(0, 0, 0, 0);
    push_node(b, node);
}

// Steady turning about one axis from frame 0 to last: an initial turn, then
// a key every step frames with the angle turned since the previous key
// (keys are relative). Each step stays well below half a turn so that
// neighbouring orientations are joined the short way.
W3dsTrack spin_track(float start_angle, W3dsVec start_axis, W3dsVec axis, float per_frame,
                     uint32_t last, uint32_t step) {
    W3dsTrack track{};
    track.keys.push_back(
        w3ds_rotation_key(0, start_angle, start_axis.x, start_axis.y, start_axis.z));
    for (uint32_t f = step; f <= last; f += step) {
        track.keys.push_back(w3ds_rotation_key(f, per_frame * step, axis.x, axis.y, axis.z));
    }
    return track;
}

// A closed loop sampled at n keys over period frames; the last key repeats
// the first so the loop closes, and the track wraps.
template <typename F>
W3dsTrack loop_track(uint32_t period, int n, F curve) {
    W3dsTrack track{};
    track.flags = W3DS_TRACK_LOOP;
    for (int i = 0; i <= n; ++i) {
        float t = static_cast<float>(i % n) / n;
        W3dsVec p = curve(t);
        track.keys.push_back(w3ds_key(period * i / n, p.x, p.y, p.z));
    }
    return track;
}

W3dsTrack path_track(std::initializer_list<W3dsKey> keys) {
    W3dsTrack track{};
    track.keys = keys;
    return track;
}

W3dsKey pos_key(uint32_t frame, float x, float y, float z) { return w3ds_key(frame, x, y, z); }

// Camera01 with its target node; both tracks as given. Lens in millimetres.
void add_camera(Builder* b, float lens, W3dsTrack eye, W3dsTrack target, W3dsTrack roll = {},
                W3dsTrack fov = {}) {
    W3dsCamera camera{};
    camera.name = "Camera01";
    const float* e = eye.keys[0].value;
    const float* t = target.keys[0].value;
    camera.position = vec(e[0], e[1], e[2]);
    camera.target = vec(t[0], t[1], t[2]);
    camera.lens = lens;
    b->scene.cameras.push_back(camera);

    W3dsNode node{};
    node.chunk = W3DS_NODE_CAMERA;
    node.parent = -1;
    node.name = "Camera01";
    node.position = eye;
    node.roll = roll;
    node.fov = fov;
    push_node(b, node);
    W3dsNode aim{};
    aim.chunk = W3DS_NODE_CAMERA_TARGET;
    aim.parent = -1;
    aim.name = "Camera01";
    aim.position = target;
    push_node(b, aim);
}

// An omni light with a node of its own; the renderer does not light faces,
// but the scene keeps one for editors and for the engine's light path.
void add_omni(Builder* b, const std::string& name, W3dsVec pos, float r, float g, float bl) {
    W3dsLight light{};
    light.name = name;
    light.position = pos;
    light.color[0] = r;
    light.color[1] = g;
    light.color[2] = bl;
    b->scene.lights.push_back(light);
    W3dsNode node{};
    node.chunk = W3DS_NODE_OMNI;
    node.parent = -1;
    node.name = name;
    node.position.keys.push_back(w3ds_key(0, pos.x, pos.y, pos.z));
    node.color.keys.push_back(w3ds_key(0, r, g, bl));
    push_node(b, node);
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        if (error) *error = path + ": cannot be written";
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = (std::fclose(f) == 0) && ok;
    if (!ok && error) *error = path + ": cannot be written";
    return ok;
}

// ---------------------------------------------------------------------------
// temp.3ds: a stone circle on a plain; a shiny torus and orb hover over the
// plinth in the middle with four faceted gems circling them. The camera
// drifts once around, keeping the circle right of the picture's centre so
// that the credit captions have room on the left.
//
// Ids: 0 ground, 1 plinth (texture temp2); 2..13 stones (temp3);
// 14 torus, 15 orb, 16..19 gems (environment-mapped).

W3dsScene build_temp() {
    Builder b;
    b.scene.frame_start = 0;
    b.scene.frame_end = 1010;

    // The ground is a ring that starts at the plinth's foot, so no ground
    // face lies under the plinth to be sorted in front of it.
    add_mesh(&b, "Ground",
             mesh_annulus(34, 175, 8, 36, 2,
                          [](float x, float y) {
                              float r = std::sqrt(x * x + y * y);
                              // Flat inside the circle, a gentle swell outside.
                              float swell = r < 115 ? 0.0f : (r - 115) * 0.14f;
                              return swell * (1.0f + 0.5f * std::sin(x * 0.05f) * std::cos(y * 0.04f));
                          }),
             vec(0, 0, 0));
    add_mesh(&b, "Plinth", mesh_cylinder(34, 28, 0, 10, 36, 1), vec(0, 0, 0));

    const int stones = 12;
    const float ring = 92;
    for (int i = 0; i < stones; ++i) {
        float a = TWO_PI * i / stones;
        float h = 30 + 8 * std::sin(3.0f * a + 1.0f);  // uneven heights, fixed
        MeshData stone = mesh_box(8, 3.5f, h / 2, 2);
        float face = a + PI / 2;
        mesh_map(&stone, [face](W3dsVec p) { return turn_z(p, face); });
        char name[16];
        std::snprintf(name, sizeof name, "Stone%02d", i + 1);
        add_mesh(&b, name, stone, vec(ring * std::cos(a), ring * std::sin(a), h / 2));
    }

    add_mesh(&b, "Torus", mesh_torus(24, 6, 28, 12), vec(0, 0, 46));
    add_mesh(&b, "Orb", mesh_sphere(12, 18, 12), vec(0, 0, 46));
    for (int i = 0; i < 4; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "Gem%d", i + 1);
        // Few slices and stacks: a faceted crystal whose facets flash as it turns.
        MeshData gem = mesh_sphere_shaped(6, 4, [](float, float lat) {
            return 7.0f + 3.0f * std::cos(2.0f * lat);
        });
        add_mesh(&b, name, gem, vec(55 * std::cos(i * PI / 2), 55 * std::sin(i * PI / 2), 46));
    }

    // Once around, closing in mid-way and rising at the end; eased in and
    // out so the part starts and ends at rest.
    W3dsTrack eye = path_track({
        w3ds_ease(pos_key(0, 214, -96, 96), 0, 0.6f),
        pos_key(125, 176, 84, 70),
        w3ds_tcb(pos_key(250, 30, 188, 52), 0, 0, 0.3f),
        pos_key(375, -150, 128, 40),
        w3ds_tcb(pos_key(500, -182, -40, 36), 0.2f, 0, 0),
        pos_key(625, -90, -168, 46),
        w3ds_tcb(pos_key(750, 80, -186, 62), 0, -0.2f, 0),
        pos_key(875, 190, -90, 84),
        w3ds_ease(pos_key(1000, 200, 56, 110), 0.6f, 0),
    });
    // The captions and names sit in the upper left of the picture, so the
    // aim is kept 48 units left of the circle's middle as seen from each
    // key: the circle lies right of centre, its top clear of the names.
    W3dsTrack aim{};
    for (const W3dsKey& k : eye.keys) {
        float dx = -k.value[0], dy = -k.value[1];
        float len = std::sqrt(dx * dx + dy * dy);
        // Right of the viewing direction (dx, dy) with z up: (dy, -dx).
        float rx = dy / len, ry = -dx / len;
        aim.keys.push_back(pos_key(k.frame, -48 * rx, -48 * ry, 34));
    }
    add_camera(&b, 35, eye, aim,
               // A slight bank while the camera sweeps round.
               path_track({w3ds_key(0, 0), w3ds_key(300, -6), w3ds_key(650, 5), w3ds_key(1000, 0)}));
    add_omni(&b, "Omni01", vec(120, -140, 220), 1.0f, 0.95f, 0.85f);

    // Ambient light node with its colour track.
    W3dsNode ambient{};
    ambient.chunk = W3DS_NODE_AMBIENT;
    ambient.parent = -1;
    ambient.name = "$AMBIENT$";
    ambient.color.keys.push_back(w3ds_key(0, 0.1f, 0.1f, 0.12f));
    push_node(&b, ambient);

    push_node(&b, object_node("Ground", -1, vec(0, 0, 0)));
    push_node(&b, object_node("Plinth", -1, vec(0, 0, 0)));
    for (int i = 0; i < stones; ++i) {
        float a = TWO_PI * i / stones;
        float h = 30 + 8 * std::sin(3.0f * a + 1.0f);
        char name[16];
        std::snprintf(name, sizeof name, "Stone%02d", i + 1);
        // Pivot at the foot of the stone: it grows out of the ground there.
        W3dsNode node = object_node(name, -1, vec(ring * std::cos(a), ring * std::sin(a), 0));
        node.has_pivot = true;
        node.pivot = vec(0, 0, -h / 2);
        uint32_t rise = 10 + 8 * i;
        node.scale = path_track({
            pos_key(0, 1, 1, 0.02f),
            w3ds_key(rise, 1, 1, 0.02f),
            w3ds_ease(w3ds_key(rise + 70, 1, 1, 1), 0.8f, 0),
        });
        // Tension 1 holds the scale flat where it rests (no overshoot below 0).
        for (W3dsKey& k : node.scale.keys) k.tension = 1;
        push_node(&b, node);
    }

    // The torus turns about a tilted axis: a tilt dummy carries it.
    int16_t tilt = push_node(&b, dummy_node("Tilt", -1, vec(0, 0, 46)));
    b.scene.nodes.back().rotation.keys[0] = w3ds_rotation_key(0, 0.35f, 1, 0, 0);
    W3dsNode torus = object_node("Torus", tilt, vec(0, 0, 0));
    torus.rotation = spin_track(0, vec(0, 0, 1), vec(0, 1, 0), TWO_PI / 360, 1000, 45);
    push_node(&b, torus);
    W3dsNode orb = object_node("Orb", tilt, vec(0, 0, 0));
    orb.position = path_track({pos_key(0, 0, 0, 0), pos_key(250, 0, 0, 4), pos_key(500, 0, 0, -3),
                               pos_key(750, 0, 0, 4), pos_key(1000, 0, 0, 0)});
    push_node(&b, orb);

    // The gems ride a spinning carousel dummy, each turning on its own.
    W3dsNode carousel = dummy_node("Carousel", tilt, vec(0, 0, 0));
    carousel.rotation = spin_track(0, vec(0, 0, 1), vec(0, 0, 1), TWO_PI / 250, 1000, 50);
    carousel.rotation.flags = W3DS_TRACK_LOOP;
    int16_t carousel_id = push_node(&b, carousel);
    for (int i = 0; i < 4; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "Gem%d", i + 1);
        float a = i * PI / 2;
        W3dsNode gem = object_node(name, carousel_id, vec(55 * std::cos(a), 55 * std::sin(a), 0));
        gem.rotation = spin_track(0.4f * i, vec(1, 0, 0), vec(0, 0, 1), TWO_PI / 90, 1000, 20);
        // Each gem bobs on a loop of its own length.
        float phase = i * 0.25f;
        gem.position = loop_track(120 + 20 * i, 6, [&](float t) {
            return vec(55 * std::cos(a), 55 * std::sin(a), 8 * std::sin(TWO_PI * (t + phase)));
        });
        push_node(&b, gem);
    }
    return b.scene;
}

// ---------------------------------------------------------------------------
// shade.3ds: a shiny blob in the middle changes shape (sphere, star, lumps)
// while six rings swing round it on looping figure-of-eight paths and six
// sparks whirl on a spinning wheel; in blur mode they draw bright trails.
//
// Ids: 0 blob, 1 star and 2 lumps (its hidden morph shapes), 3..8 rings,
// 9..14 sparks. Every one is environment-mapped.

constexpr int RINGS = 6;

W3dsScene build_shade() {
    Builder b;
    b.scene.frame_start = 0;
    b.scene.frame_end = 460;

    const int slices = 20, stacks = 14;
    add_mesh(&b, "Blob", mesh_sphere(20, slices, stacks), vec(0, 0, 0));
    add_mesh(&b, "Star",
             mesh_sphere_shaped(slices, stacks,
                                [](float lon, float lat) {
                                    float spikes = std::fabs(std::cos(2.5f * lon) * std::cos(3.5f * lat));
                                    return 15.0f + 15.0f * spikes * spikes;
                                }),
             vec(0, 0, 0));
    add_mesh(&b, "Lumps",
             mesh_sphere_shaped(slices, stacks,
                                [](float lon, float lat) {
                                    return 19.0f + 4.5f * std::sin(3.0f * lon) * std::cos(lat) +
                                           3.5f * std::sin(4.0f * lat);
                                }),
             vec(0, 0, 0));
    for (int i = 0; i < RINGS; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "Ring%02d", i + 1);
        add_mesh(&b, name, mesh_torus(10, 3.5f, 16, 8), vec(0, 0, 0));
    }
    for (int i = 0; i < 6; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "Spark%d", i + 1);
        add_mesh(&b, name, mesh_sphere(4.5f, 10, 6), vec(0, 0, 0));
    }

    add_camera(&b, 35,
               path_track({w3ds_ease(pos_key(0, 0, -175, 36), 0, 0.5f), pos_key(150, 55, -160, 10),
                           pos_key(300, -45, -165, -18), pos_key(460, 0, -175, 28)}),
               path_track({pos_key(0, 0, 0, 0)}),
               // The picture rolls slowly one way and back.
               path_track({w3ds_key(0, 0), w3ds_key(225, 18), w3ds_key(460, -6)}));
    add_omni(&b, "Omni01", vec(-80, -160, 140), 1, 1, 1);

    W3dsNode blob = object_node("Blob", -1, vec(0, 0, 0));
    blob.rotation = spin_track(0.3f, vec(1, 0, 0), vec(0, 0, 1), TWO_PI / 300, 450, 25);
    // Sphere, star, lumps, star, sphere, star: each change eased at both ends.
    const char* shapes[] = {"Blob", "Star", "Lumps", "Star", "Blob", "Star"};
    for (int i = 0; i < 6; ++i) {
        blob.morph.keys.push_back(w3ds_ease(w3ds_morph_key(90 * i, shapes[i]), 0.5f, 0.5f));
    }
    blob.scale = path_track({pos_key(0, 1, 1, 1), pos_key(225, 1.2f, 1.2f, 1.2f),
                             pos_key(450, 1, 1, 1)});
    push_node(&b, blob);
    push_morph_target(&b, "Star");
    push_morph_target(&b, "Lumps");

    // Rings: figure-of-eight loops of different periods and tilts, fast
    // enough that their trails draw out into streaks.
    for (int i = 0; i < RINGS; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "Ring%02d", i + 1);
        float phase = static_cast<float>(i) / RINGS;
        float tilt = 0.5f * i;
        uint32_t period = (i % 2) ? 120 : 180;
        W3dsNode ring = object_node(name, -1, vec(0, 0, 0));
        ring.position = loop_track(period, 12, [&](float t) {
            float a = TWO_PI * (t + phase);
            W3dsVec p = vec(82 * std::sin(a), 30 * std::sin(2 * a), 50 * std::sin(2 * a + 0.5f));
            return turn_z(turn_x(p, tilt * 0.3f), tilt);
        });
        ring.rotation = spin_track(tilt, vec(1, 0, 0), vec(0.6f, 0.8f, 0), TWO_PI / (80 + 10 * i),
                                   450, 15);
        push_node(&b, ring);
    }

    // Sparks on a wheel that spins fast and tips over slowly.
    W3dsNode wheel = dummy_node("Wheel", -1, vec(0, 0, 0));
    wheel.rotation = spin_track(PI / 2, vec(1, 0, 0), vec(0.2f, 0, 1), TWO_PI / 60, 450, 10);
    int16_t wheel_id = push_node(&b, wheel);
    for (int i = 0; i < 6; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "Spark%d", i + 1);
        float a = TWO_PI * i / 6;
        W3dsNode spark = object_node(name, wheel_id, vec(0, 0, 0));
        // The wheel's radius breathes in and out.
        spark.position = loop_track(90, 6, [&](float t) {
            float r = 48 + 14 * std::sin(TWO_PI * t);
            return vec(r * std::cos(a), r * std::sin(a), 0);
        });
        push_node(&b, spark);
    }
    return b.scene;
}

// ---------------------------------------------------------------------------
// home.3ds: a long pillared hall of sandstone with a slate floor. The camera
// flies in past a shiny gem on a pedestal, through a pair of stained glass
// doors that swing open before it, past a floating orb that changes shape,
// towards a rose window that appears on the far wall, and through a
// spinning ring to the altar at the end.
//
// The hall runs along +y from 0 to 1200, x from -80 to 80, z from 0 to 100.
// Ids and textures: 0 orb, 3 ring, 4 gem (environment-mapped, phong);
// 1 ceiling, 2 lintel (home1, sandstone); 5 rose window, 6, 7 doors (home3,
// stained glass); 8..26 floor sections (home2, slate); 27..42 columns,
// 43..50 wall panels, 51, 52 partition, 53, 54 end walls, 55 pedestal,
// 56 altar, 57 ring beam, 58..61 steps, 62..67 ceiling beams, 68, 69 the
// orb's morph shapes (home1).

constexpr float HALL_LENGTH = 1200;
constexpr float HALL_HALF_WIDTH = 80;
constexpr float HALL_HEIGHT = 100;
constexpr float DOOR_Y = 450;
constexpr float STEPS_Y = 1140;  // the floor ends and the steps begin

W3dsScene build_home() {
    Builder b;
    b.scene.frame_start = 0;
    b.scene.frame_end = 1010;
    const int orb_slices = 16, orb_stacks = 12;
    char name[16];

    add_mesh(&b, "Orb", mesh_sphere(18, orb_slices, orb_stacks), vec(0, 700, 50));
    {
        MeshData ceiling = mesh_terrain(HALL_HALF_WIDTH, HALL_LENGTH / 2, 4, 30, true,
                                        [](float, float) { return 0.0f; });
        mesh_flip(&ceiling);
        add_mesh(&b, "Ceiling", ceiling, vec(0, HALL_LENGTH / 2, HALL_HEIGHT));
    }
    add_mesh(&b, "Lintel", mesh_box(40, 4, 8, 2), vec(0, DOOR_Y, 92));
    // A ring standing across the hall, its hole on the flight path.
    {
        MeshData ring = mesh_torus(26, 5, 28, 10);
        mesh_map(&ring, [](W3dsVec p) { return turn_x(p, PI / 2); });
        add_mesh(&b, "Ring", ring, vec(0, 1000, 50));
    }
    add_mesh(&b, "Gem",
             mesh_sphere_shaped(8, 4, [](float, float lat) {
                 return 9.0f + 5.0f * std::cos(2.0f * lat);
             }),
             vec(-30, 300, 50));
    // The rose window hangs from its top edge on the far wall, just off it,
    // so it can unroll downwards.
    add_mesh(&b, "RoseWindow", mesh_patch(vec(-30, 0, -60), vec(60, 0, 0), vec(0, 0, 60), 3, 3),
             vec(0, HALL_LENGTH - 1, 90));
    // Doors of stained glass: each leaf 40 wide, hinged at the outer edge of
    // the doorway.
    add_mesh(&b, "DoorL", mesh_box(20, 2.5f, 42, 2), vec(-20, DOOR_Y, 42));
    add_mesh(&b, "DoorR", mesh_box(20, 2.5f, 42, 2), vec(20, DOOR_Y, 42));
    // The floor in 19 sections up to the foot of the steps, tiles of about
    // 40 so the painter's sort stays fine-grained next to the columns.
    const int floor_sections = 19;
    const float section = STEPS_Y / floor_sections;
    for (int i = 0; i < floor_sections; ++i) {
        std::snprintf(name, sizeof name, "Floor%02d", i + 1);
        add_mesh(&b, name,
                 mesh_terrain(HALL_HALF_WIDTH, section / 2, 4, 2, true,
                              [](float, float) { return 0.0f; }),
                 vec(0, section * (i + 0.5f), 0));
    }
    for (int side = 0; side < 2; ++side) {
        for (int i = 0; i < 8; ++i) {
            std::snprintf(name, sizeof name, "Column%c%d", side ? 'R' : 'L', i + 1);
            float x = side ? 58.0f : -58.0f;
            add_mesh(&b, name, mesh_cylinder(7, 6, 0, HALL_HEIGHT, 10, 4), vec(x, 75 + 150 * i, 0));
        }
    }
    // Wall panels, seen from inside only: patches facing the hall.
    for (int side = 0; side < 2; ++side) {
        for (int i = 0; i < 4; ++i) {
            std::snprintf(name, sizeof name, "Wall%c%d", side ? 'R' : 'L', i + 1);
            float y0 = 300.0f * i;
            MeshData panel =
                side ? mesh_patch(vec(0, 300, 0), vec(0, -300, 0), vec(0, 0, HALL_HEIGHT), 8, 3)
                     : mesh_patch(vec(0, 0, 0), vec(0, 300, 0), vec(0, 0, HALL_HEIGHT), 8, 3);
            add_mesh(&b, name, panel, vec(side ? HALL_HALF_WIDTH : -HALL_HALF_WIDTH, y0, 0));
        }
    }
    // The partition around the doorway, a solid wall seen from both sides.
    add_mesh(&b, "PartL", mesh_box(20, 4, 50, 2), vec(-60, DOOR_Y, 50));
    add_mesh(&b, "PartR", mesh_box(20, 4, 50, 2), vec(60, DOOR_Y, 50));
    // End walls facing into the hall: -y at the far end, +y at the near one.
    add_mesh(&b, "EndFar",
             mesh_patch(vec(-HALL_HALF_WIDTH, 0, 0), vec(2 * HALL_HALF_WIDTH, 0, 0),
                        vec(0, 0, HALL_HEIGHT), 4, 3),
             vec(0, HALL_LENGTH, 0));
    add_mesh(&b, "EndNear",
             mesh_patch(vec(HALL_HALF_WIDTH, 0, 0), vec(-2 * HALL_HALF_WIDTH, 0, 0),
                        vec(0, 0, HALL_HEIGHT), 4, 3),
             vec(0, 0, 0));
    add_mesh(&b, "Pedestal", mesh_cylinder(10, 8, 0, 30, 12, 1), vec(-30, 300, 0));
    add_mesh(&b, "Altar", mesh_box(30, 7.5f, 12, 2), vec(0, HALL_LENGTH - 7.5f, 32));
    add_mesh(&b, "RingBeam", mesh_box(4, 4, 12, 1), vec(0, 1000, 88));
    // Four steps across the hall from the floor's end to the far wall, side
    // by side rather than stacked, so no step face lies hidden under another
    // one where the painter's sort could bring it forward. The top step runs
    // to the wall and carries the altar; its top is cut at the altar's front.
    for (int i = 0; i < 4; ++i) {
        std::snprintf(name, sizeof name, "Step%d", i + 1);
        float y0 = STEPS_Y + 15 * i;
        float y1 = i == 3 ? HALL_LENGTH : y0 + 15;
        float top = 5.0f * (i + 1);
        add_mesh(&b, name, mesh_box(HALL_HALF_WIDTH - 1, (y1 - y0) / 2, top / 2, i == 3 ? 3 : 1),
                 vec(0, (y0 + y1) / 2, top / 2));
    }
    for (int i = 0; i < 6; ++i) {
        std::snprintf(name, sizeof name, "Beam%d", i + 1);
        add_mesh(&b, name, mesh_box(HALL_HALF_WIDTH - 1, 5, 5, 2), vec(0, 100 + 200 * i, 94));
    }
    add_mesh(&b, "OrbStar",
             mesh_sphere_shaped(orb_slices, orb_stacks,
                                [](float lon, float lat) {
                                    float s = std::fabs(std::sin(2.0f * lon) * std::cos(2.0f * lat));
                                    return 13.0f + 14.0f * s;
                                }),
             vec(0, 700, 50));
    add_mesh(&b, "OrbEgg",
             mesh_sphere_shaped(orb_slices, orb_stacks,
                                [](float, float lat) { return 16.0f + 6.0f * std::sin(lat); }),
             vec(0, 700, 50));

    // The flight: in through the door, past the orb, through the ring.
    add_camera(&b, 28,
               path_track({
                   w3ds_ease(pos_key(0, 10, 20, 55), 0, 0.4f),
                   pos_key(120, 25, 150, 45),
                   w3ds_tcb(pos_key(250, 10, 290, 55), 0, 0, -0.3f),
                   pos_key(380, 0, 400, 48),
                   pos_key(450, 0, 480, 50),
                   w3ds_tcb(pos_key(560, -45, 620, 45), 0.3f, 0, 0),
                   pos_key(680, -40, 780, 60),
                   pos_key(800, 15, 900, 52),
                   w3ds_tcb(pos_key(880, 0, 980, 50), -0.3f, 0, 0),
                   pos_key(940, 0, 1040, 50),
                   w3ds_ease(pos_key(1010, 0, 1080, 44), 0.6f, 0),
               }),
               path_track({
                   pos_key(0, 0, 200, 45),
                   pos_key(120, -30, 300, 40),
                   pos_key(250, 0, 450, 45),
                   pos_key(380, 0, 600, 48),
                   pos_key(560, 0, 700, 50),
                   pos_key(680, 20, 900, 55),
                   pos_key(800, 0, 1000, 50),
                   pos_key(880, 0, 1100, 50),
                   pos_key(1010, 0, 1200, 40),
               }),
               W3dsTrack{},
               // The lens narrows for the last stretch, closing in on the
               // rose window over the altar (degrees; 28 mm is about 76).
               path_track({w3ds_key(0, 76.36364f), w3ds_key(860, 76.36364f),
                           w3ds_ease(w3ds_key(1010, 58), 0.5f, 0)}));
    add_omni(&b, "Omni01", vec(0, 600, 90), 1, 0.9f, 0.8f);
    // A spot light with its target over the altar.
    {
        W3dsLight spot{};
        spot.name = "Spot01";
        spot.position = vec(0, 1000, 95);
        spot.color[0] = spot.color[1] = spot.color[2] = 1;
        spot.spot = true;
        spot.target = vec(0, 1150, 30);
        spot.hotspot = 30;
        spot.falloff = 45;
        b.scene.lights.push_back(spot);
        W3dsNode node{};
        node.chunk = W3DS_NODE_SPOT;
        node.parent = -1;
        node.name = "Spot01";
        node.position.keys.push_back(w3ds_key(0, 0, 1000, 95));
        node.color.keys.push_back(w3ds_key(0, 1, 1, 1));
        node.roll.keys.push_back(w3ds_key(0, 0));
        push_node(&b, node);
        W3dsNode aim{};
        aim.chunk = W3DS_NODE_LIGHT_TARGET;
        aim.parent = -1;
        aim.name = "Spot01";
        aim.position.keys.push_back(w3ds_key(0, 0, 1150, 30));
        push_node(&b, aim);
    }

    // The orb floats, turns and changes shape: sphere, star, egg, sphere.
    W3dsNode orb = object_node("Orb", -1, vec(0, 700, 50));
    orb.position = path_track({pos_key(0, 0, 700, 50), pos_key(400, 0, 700, 58),
                               pos_key(700, 0, 700, 46), pos_key(1010, 0, 700, 52)});
    orb.rotation = spin_track(0, vec(0, 0, 1), vec(0.3f, 0, 1), TWO_PI / 240, 1000, 40);
    orb.morph.keys = {w3ds_ease(w3ds_morph_key(0, "Orb"), 0, 0.5f),
                      w3ds_morph_key(350, "Orb"),
                      w3ds_ease(w3ds_morph_key(520, "OrbStar"), 0.5f, 0.5f),
                      w3ds_ease(w3ds_morph_key(680, "OrbEgg"), 0.5f, 0.5f),
                      w3ds_morph_key(850, "Orb")};
    push_node(&b, orb);
    push_node(&b, object_node("Ceiling", -1, vec(0, HALL_LENGTH / 2, HALL_HEIGHT)));
    push_node(&b, object_node("Lintel", -1, vec(0, DOOR_Y, 92)));
    W3dsNode ring = object_node("Ring", -1, vec(0, 1000, 50));
    ring.rotation = spin_track(0, vec(0, 0, 1), vec(0, 1, 0), TWO_PI / 200, 1000, 25);
    push_node(&b, ring);

    // The gem bobs above its pedestal on a dummy, turning as it goes.
    W3dsNode hover = dummy_node("GemHover", -1, vec(-30, 300, 50));
    hover.position = loop_track(100, 4, [](float t) {
        return vec(-30, 300, 50 + 4 * std::sin(TWO_PI * t));
    });
    int16_t hover_id = push_node(&b, hover);
    W3dsNode gem = object_node("Gem", hover_id, vec(0, 0, 0));
    gem.rotation = spin_track(0, vec(0, 0, 1), vec(0, 0, 1), TWO_PI / 120, 1000, 20);
    push_node(&b, gem);

    // The rose window is hidden until frame 500 and then unrolls from its
    // top edge. The renderer draws hidden objects too, so a zero height
    // keeps it out of sight while the hide track says it is hidden.
    W3dsNode rose = object_node("RoseWindow", -1, vec(0, HALL_LENGTH - 1, 90));
    rose.hide.keys = {w3ds_key(0, 0), w3ds_key(500, 0)};
    // Tension 1 on every key: no overshoot, so the height never turns negative.
    rose.scale = path_track({w3ds_tcb(pos_key(0, 1, 1, 0), 1, 0, 0),
                             w3ds_tcb(pos_key(500, 1, 1, 0), 1, 0, 0),
                             w3ds_tcb(w3ds_ease(pos_key(620, 1, 1, 1), 0.5f, 0), 1, 0, 0)});
    push_node(&b, rose);

    for (size_t m = 6; m < b.scene.meshes.size(); ++m) {
        const W3dsMesh& mesh = b.scene.meshes[m];
        if (mesh.name == "OrbStar" || mesh.name == "OrbEgg") continue;
        if (mesh.name == "DoorL" || mesh.name == "DoorR") {
            // The doors swing open about their hinges (pivots at the outer
            // edges), eased so they start slowly and settle. A positive key
            // angle about the file's z turns clockwise seen from above once
            // the engine has exchanged y and z, so the left leaf (free end
            // towards +x) takes a negative angle to swing away from the
            // camera towards +y, the right leaf a positive one.
            float sign = mesh.name == "DoorR" ? 1.0f : -1.0f;
            W3dsNode door = object_node(mesh.name, -1, vec(sign * 40, DOOR_Y, 42));
            door.has_pivot = true;
            door.pivot = vec(sign * 20, 0, 0);
            float swing = 1.2f * sign;
            door.rotation.keys = {
                w3ds_rotation_key(0, 0, 0, 0, 1), w3ds_rotation_key(170, 0, 0, 0, 1),
                w3ds_rotation_key(250, swing * 0.5f, 0, 0, 1),
                w3ds_ease(w3ds_rotation_key(320, swing * 0.5f, 0, 0, 1), 0.7f, 0)};
            push_node(&b, door);
            continue;
        }
        push_node(&b, object_node(mesh.name, -1, mesh.origin));
    }
    push_morph_target(&b, "OrbStar");
    push_morph_target(&b, "OrbEgg");
    return b.scene;
}

}  // namespace

const std::vector<ContentScene>& content_scene_list() {
    static const std::vector<ContentScene> list = {
        {"temp.3ds", build_temp},
        {"shade.3ds", build_shade},
        {"home.3ds", build_home},
    };
    return list;
}

bool content_build_scene(const ContentScene& scene, std::vector<uint8_t>* bytes,
                         std::string* error) {
    std::string reason;
    if (!w3ds_write(scene.build(), bytes, &reason)) {
        if (error) *error = std::string(scene.file) + ": " + reason;
        return false;
    }
    return true;
}

bool content_write_scenes(const std::string& dir, std::string* error) {
    for (const ContentScene& scene : content_scene_list()) {
        std::vector<uint8_t> bytes;
        if (!content_build_scene(scene, &bytes, error)) return false;
        if (!write_file(dir + "/" + scene.file, bytes, error)) return false;
    }
    return true;
}
