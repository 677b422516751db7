// What the readers step past and what they refuse. Every case is the
// smallest file showing one thing a writer can get wrong: the first table
// loads, leaves out what the fault spoils and says so in a load note; the
// second is refused, because reading on would read outside the file or a
// count cannot fit the bytes that are there.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "scene/io/reader_3ds.h"
#include "tests/scene/io/io_test_util.h"
#include "tests/support/chunk_builder.h"

using namespace fixture3ds;

namespace {

using Lengths = ChunkBuilder::Lengths;

// Writes a point list of n points on the parabola y = x * x, so no three lie on one line. With n =
// 0 the chunk still holds its count and nothing else. The count is 16 bits wide, so n must stay
// below 65536.
void points(ChunkBuilder& b, int n) {
    b.begin(0x4110).u16(static_cast<uint16_t>(n));
    for (int i = 0; i < n; ++i) b.vec3(float(i), float(i * i), 0);
    b.end();
}

// Writes the faces with their indices unchecked, so a row can name vertices that do not exist.
// What `inside` writes lands after the last face but before the chunk closes, which is where the
// material groups belong.
void faces(ChunkBuilder& b, const std::vector<Tri>& list, const std::function<void(ChunkBuilder&)>& inside = {}) {
    b.begin(0x4120).u16(static_cast<uint16_t>(list.size()));
    for (const Tri& t : list) b.u16(t.a).u16(t.b).u16(t.c).u16(t.flags);
    if (inside) inside(b);
    b.end();
}

// A file whose editor data `editor` writes, and keyframer data (frames
// 0..100) from `keyframer` when given.
std::vector<uint8_t> file3ds(const std::function<void(ChunkBuilder&)>& editor,
                             const std::function<void(ChunkBuilder&)>& keyframer = nullptr) {
    return file_with(editor, keyframer);
}

// Builds a native file: header, one material block, then whatever `body` writes. Faces whose last
// value is 0 refer to that material. Nothing is closed after `body`, so it must end its own
// blocks, or leave a broken one as the last thing in the file.
std::vector<uint8_t> scb(const std::function<void(ChunkBuilder&)>& body) {
    ChunkBuilder b(Lengths::PayloadOnly);
    fixture_scb::begin_file(b);
    b.begin(0x303).str("M").i32(0).i32(0).u32(0).zeros(60);
    for (int map = 0; map < 3; ++map) b.str("").u32(0).zeros(20);
    b.end();
    body(b);
    return b.bytes();
}

// A native object block: name, id, counts, vertices (x = index) and faces.
void scb_object(ChunkBuilder& b, const char* name, int32_t id, int vertices,
                const std::vector<std::vector<int16_t>>& face_list) {
    // Both counts come from the arguments, so they agree with what follows. Rows that need a wrong
    // count write the block by hand instead.
    b.begin(0x302).str(name).i32(id).i32(-1).i32(vertices).i32(static_cast<int32_t>(face_list.size()));
    b.u32(0).vec3(0, 0, 0);
    // A vertex takes 20 bytes: three floats of position and two more floats.
    for (int i = 0; i < vertices; ++i) b.vec3(float(i), 0, 0).f32(0).f32(0);
    // Each face must bring five values: three signed vertex indices, one more value and the
    // material id. They are written as given, so a shorter face would shift everything after it.
    for (const auto& face : face_list)
        for (int16_t v : face) b.i16(v);
    b.end();
}

// One file that must load with exactly one note. The bytes are built while the table is, before
// the first load starts.
struct Stepped {
    // Printed when a check in the loop fails, to tell which row it was.
    const char* what;
    const char* name;  // the file name: its extension picks the reader
    std::vector<uint8_t> bytes;
    int32_t note;
    // Empty where the note is expected to carry no name.
    const char* note_name;  // the element the note names
    // What the load kept.
    std::function<void(const LoadedScene&)> check;
};

TEST(LoadNotes, WhatAWriterGotWrongIsSteppedPastWithANote) {
    // The builders that take this by reference run at once, while their row is built. The check
    // functions kept in the rows capture nothing.
    const std::vector<Tri> one_face = {{0, 1, 2, 0}};
    Stepped cases[] = {
        // A writer whose scene graph has group nodes writes an object node
        // for each, naming no mesh.
        {"object node naming no element", "group.3ds",
         file3ds([](ChunkBuilder& b) { mesh(b, "A", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2, 0}}); },
                 [](ChunkBuilder& b) {
                     // No mesh is called "B", so this node has nothing to animate. Node 1 names it
                     // as parent, which is why it cannot simply be dropped.
                     begin_node(b, 0xB002, 0, "B", -1);
                     b.end();
                     begin_node(b, 0xB002, 1, "A", 0);
                     b.end();
                 }),
         SCN_NOTE_NODE_NO_ELEMENT, "B",
         [](const LoadedScene& s) {
             MeshObject* group = s.named<MeshObject>(WORLD_OBJECT, "B");
             ASSERT_NE(group, nullptr);
             EXPECT_EQ(group->flags & OBJ_DUMMY, OBJ_DUMMY);
             EXPECT_EQ(group->id, SCN_KEYFRAMER_ID_BASE + 0);
             // The child keeps its parent.
             MeshObject* a = s.named<MeshObject>(WORLD_OBJECT, "A");
             ASSERT_NE(a, nullptr);
             EXPECT_EQ(a->parent, group->id);
             ASSERT_NE(s.node(1), nullptr);
             EXPECT_EQ(s.node(1)->parent, s.node(0));
         }},
        {"camera node naming no camera", "cam.3ds",
         file3ds([](ChunkBuilder& b) { mesh(b, "A", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2, 0}}); },
                 [](ChunkBuilder& b) {
                     // Unlike an object node, a camera node without its element is left out
                     // altogether, and its track goes with it. The track must not raise a second
                     // note, as the loop accepts only one.
                     begin_node(b, 0xB003, 0, "NoCam", -1);
                     position_track(b, {{0, {1, 2, 3}}});
                     b.end();
                 }),
         SCN_NOTE_NODE_SKIPPED, "NoCam", [](const LoadedScene& s) { EXPECT_TRUE(s.nodes().empty()); }},
        {"empty mesh: no points, no faces", "empty.3ds",
         file3ds([](ChunkBuilder& b) {
             // The mesh has a point list with a count of 0 and no face list at all. Both lacks
             // together give a single note, and the mesh after it shows that reading goes on.
             b.begin(0x4000).str("E").begin(0x4100);
             points(b, 0);
             b.end().end();
             mesh(b, "A", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2, 0}});
         }),
         SCN_NOTE_EMPTY_MESH, "E",
         [](const LoadedScene& s) {
             MeshObject* e = s.named<MeshObject>(WORLD_OBJECT, "E");
             ASSERT_NE(e, nullptr);
             EXPECT_EQ(e->vertex_count, 0);
             EXPECT_EQ(e->face_count, 0);
             ASSERT_NE(s.named<MeshObject>(WORLD_OBJECT, "A"), nullptr);
         }},
        {"face list before any point list", "early.3ds",
         file3ds([&](ChunkBuilder& b) {
             // The face would be valid against the three points that follow, but when its list is
             // read there are no vertices to check it against. The list is dropped for good while
             // the later points are still taken.
             b.begin(0x4000).str("F").begin(0x4100);
             faces(b, one_face);
             points(b, 3);
             b.end().end();
         }),
         SCN_NOTE_FACES_NO_POINTS, "F",
         [](const LoadedScene& s) {
             MeshObject* m = s.named<MeshObject>(WORLD_OBJECT, "F");
             ASSERT_NE(m, nullptr);
             EXPECT_EQ(m->vertex_count, 3);
             EXPECT_EQ(m->face_count, 0);
         }},
        // The faces that name a missing vertex go; the material groups still
        // reach the right faces by their place in the file's list.
        {"faces naming missing vertices", "index.3ds",
         file3ds([](ChunkBuilder& b) {
             material(b, "Red");
             b.begin(0x4000).str("I").begin(0x4100);
             points(b, 4);
             // With four points the valid indices are 0 to 3, so the middle face with its 9 goes.
             // The group lists faces 1 and 2 as counted in the file: 1 is the dropped face, and 2
             // has become faces[1].
             faces(b, {{0, 1, 2, 0}, {0, 1, 9, 0}, {1, 2, 3, 0}},
                   [](ChunkBuilder& g) { g.begin(0x4130).str("Red").u16(2).u16(1).u16(2).end(); });
             b.end().end();
         }),
         SCN_NOTE_FACE_INDEX, "I",
         [](const LoadedScene& s) {
             MeshObject* m = s.named<MeshObject>(WORLD_OBJECT, "I");
             ASSERT_NE(m, nullptr);
             ASSERT_EQ(m->face_count, 2);
             EXPECT_EQ(m->faces[1].a, 1);
             EXPECT_EQ(m->faces[1].c, 3);
             // A face also holds direct pointers to its vertices, so they must match the indices:
             // c = 3 gives the address of vertices[3].
             EXPECT_EQ(m->faces[1].vc, &m->vertices[3]);
             // File face 0 is not in the group, so it stays without a material.
             EXPECT_EQ(m->faces[0].material, nullptr);
             ASSERT_NE(m->faces[1].material, nullptr);
             EXPECT_STREQ(m->faces[1].material->name, "Red");
         }},
        {"a second point list", "twice.3ds",
         file3ds([&](ChunkBuilder& b) {
             b.begin(0x4000).str("T").begin(0x4100);
             points(b, 3);
             faces(b, one_face);
             // If this single point replaced the first three, the face that uses vertex 2 would
             // point past the array. The first list therefore stands.
             points(b, 1);
             b.end().end();
         }),
         SCN_NOTE_SECOND_LIST, "T",
         [](const LoadedScene& s) {
             MeshObject* m = s.named<MeshObject>(WORLD_OBJECT, "T");
             ASSERT_NE(m, nullptr);
             EXPECT_EQ(m->vertex_count, 3);
             EXPECT_EQ(m->faces[0].vc, &m->vertices[2]);
         }},
        {"a second face list", "twice.3ds",
         file3ds([&](ChunkBuilder& b) {
             b.begin(0x4000).str("T").begin(0x4100);
             points(b, 3);
             faces(b, one_face);
             // The second list differs in both length and first index, so the checks can tell
             // which one was kept: one face starting at 0, not two starting at 2.
             faces(b, {{2, 1, 0, 0}, {0, 1, 2, 0}});
             b.end().end();
         }),
         SCN_NOTE_SECOND_LIST, "T",
         [](const LoadedScene& s) {
             MeshObject* m = s.named<MeshObject>(WORLD_OBJECT, "T");
             ASSERT_NE(m, nullptr);
             ASSERT_EQ(m->face_count, 1);
             EXPECT_EQ(m->faces[0].a, 0);
         }},
        {"material group naming no material", "mat.3ds",
         file3ds([&](ChunkBuilder& b) {
             b.begin(0x4000).str("G").begin(0x4100);
             points(b, 3);
             // The group holds one entry, face 0. The note names the material that was looked for,
             // not the mesh, and the face is kept with a null material.
             faces(b, one_face, [](ChunkBuilder& g) { g.begin(0x4130).str("Missing").u16(1).u16(0).end(); });
             b.end().end();
         }),
         SCN_NOTE_MATERIAL_MISSING, "Missing",
         [](const LoadedScene& s) {
             MeshObject* m = s.named<MeshObject>(WORLD_OBJECT, "G");
             ASSERT_NE(m, nullptr);
             EXPECT_EQ(m->faces[0].material, nullptr);
         }},
        {"material group naming a face the list lacks", "group.3ds",
         file3ds([&](ChunkBuilder& b) {
             material(b, "Red");
             b.begin(0x4000).str("G").begin(0x4100);
             points(b, 3);
             // The group has two entries, 7 and 0, for a list whose only face is 0. The bad entry
             // comes first, so the check shows that the entries after it are still applied.
             faces(b, one_face, [](ChunkBuilder& g) { g.begin(0x4130).str("Red").u16(2).u16(7).u16(0).end(); });
             b.end().end();
         }),
         SCN_NOTE_GROUP_INDEX, "G",
         [](const LoadedScene& s) {
             MeshObject* m = s.named<MeshObject>(WORLD_OBJECT, "G");
             ASSERT_NE(m, nullptr);
             ASSERT_NE(m->faces[0].material, nullptr);
         }},
        {"morph key naming no object", "morph.3ds",
         file3ds([](ChunkBuilder& b) { mesh(b, "A", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2, 0}}); },
                 [](ChunkBuilder& b) {
                     begin_node(b, 0xB002, 0, "A", -1);
                     b.begin(0xB026);
                     // Two keys are announced but only one survives, since the key at frame 0
                     // names an object that does not exist. The track must be left with just the
                     // key at frame 10, and the note carries the name the lost key asked for.
                     track_header(b, 0, 2);
                     key_header(b, 0);
                     b.str("Gone");
                     key_header(b, 10);
                     b.str("A");
                     b.end();
                     b.end();
                 }),
         SCN_NOTE_MORPH_MISSING, "Gone",
         [](const LoadedScene& s) {
             ASSERT_NE(s.node(0), nullptr);
             auto keys = keys_of(s.node(0)->tracks[3]);
             ASSERT_EQ(keys.size(), 1u);
             EXPECT_FLOAT_EQ(keys[0]->frame, 10);
         }},
        {"version below 2", "old.3ds",
         [] {
             ChunkBuilder b;
             // The version is the point of this row, so the file is built step by step here:
             // file_with leaves it at the default.
             begin_file(b, 1);
             mesh(b, "A", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2, 0}});
             end_editor(b);
             end_file(b);
             return b.bytes();
         }(),
         SCN_NOTE_OLD_VERSION, "",
         [](const LoadedScene& s) { EXPECT_NE(s.named<MeshObject>(WORLD_OBJECT, "A"), nullptr); }},
        {"bytes too few for a header at a container's end", "pad.3ds",
         file3ds([](ChunkBuilder& b) {
             mesh(b, "A", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2, 0}});
             // Written before the editor chunk closes, so its length covers these 3 bytes. A chunk
             // header needs 6, so they cannot begin another chunk.
             b.zeros(3);
         }),
         SCN_NOTE_TRAILING_BYTES, "",
         [](const LoadedScene& s) { EXPECT_NE(s.named<MeshObject>(WORLD_OBJECT, "A"), nullptr); }},
        {"junk after the main chunk", "junk.3ds",
         [] {
             std::vector<uint8_t> bytes = file_with([](ChunkBuilder& b) {
                 mesh(b, "A", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2, 0}});
             });
             // The main chunk's length was fixed before this, so the zeros lie outside it. There
             // are enough of them to form a header; it is their place that makes them junk.
             bytes.resize(bytes.size() + 512, 0);  // padded to a block
             return bytes;
         }(),
         SCN_NOTE_TRAILING_BYTES, "",
         [](const LoadedScene& s) { EXPECT_NE(s.named<MeshObject>(WORLD_OBJECT, "A"), nullptr); }},
        // A writer that leaves a chunk out of its container's length: the
        // named object runs 6 bytes past the editor data, inside the file.
        {"chunk running past its container", "over.3ds",
         [] {
             std::vector<uint8_t> bytes = file_with([](ChunkBuilder& b) {
                 mesh(b, "A", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2, 0}});
             });
             // The editor chunk (at 16, after the main chunk's header and the
             // file version) loses 6 bytes of its length.
             EXPECT_EQ(bytes[16], 0x3D);
             // The length follows the 2-byte id, low byte first, so byte 18 is its lowest. Only
             // that byte changes, so it must be at least 6 beforehand or it would wrap round to a
             // longer length.
             bytes[18] = static_cast<uint8_t>(bytes[18] - 6);
             return bytes;
         }(),
         SCN_NOTE_CHUNK_OVERRUN, "",
         [](const LoadedScene& s) {
             MeshObject* a = s.named<MeshObject>(WORLD_OBJECT, "A");
             ASSERT_NE(a, nullptr);
             // The face list comes after the points, towards the end that the shortened editor
             // chunk no longer covers. Finding the face shows that the object was read by its own
             // length.
             EXPECT_EQ(a->face_count, 1);
         }},
        // The engine's own format.
        {"native: empty mesh", "empty.scb", scb([](ChunkBuilder& b) { scb_object(b, "E", 1, 0, {}); }),
         SCN_NOTE_EMPTY_MESH, "E",
         [](const LoadedScene& s) {
             MeshObject* e = s.named<MeshObject>(WORLD_OBJECT, "E");
             ASSERT_NE(e, nullptr);
             EXPECT_EQ(e->vertex_count, 0);
             // With no vertices there is no array either, so code that walks a mesh must go by the
             // count.
             EXPECT_EQ(e->vertices, nullptr);
         }},
        {"native: face naming a missing vertex", "index.scb",
         scb([](ChunkBuilder& b) { scb_object(b, "O", 1, 3, {{0, 1, 3, 0, 0}, {-1, 1, 2, 0, 0}, {0, 1, 2, 0, 0}}); }),
         SCN_NOTE_FACE_INDEX, "O",
         [](const LoadedScene& s) {
             // Index 3 is one past the last of three vertices, and -1 is possible because native
             // indices are signed. Two faces are dropped, yet they share one note.
             MeshObject* o = s.named<MeshObject>(WORLD_OBJECT, "O");
             ASSERT_NE(o, nullptr);
             ASSERT_EQ(o->face_count, 1);
             EXPECT_EQ(o->faces[0].vc, &o->vertices[2]);
             EXPECT_NE(o->faces[0].material, nullptr);
         }},
        {"native: face naming a missing material", "mat.scb",
         scb([](ChunkBuilder& b) { scb_object(b, "O", 1, 3, {{0, 1, 2, 0, 77}}); }), SCN_NOTE_MATERIAL_MISSING, "O",
         [](const LoadedScene& s) {
             // Material id 77 belongs to no block. Native faces refer to materials by number, so
             // the note names the object instead, and the face stays.
             MeshObject* o = s.named<MeshObject>(WORLD_OBJECT, "O");
             ASSERT_NE(o, nullptr);
             ASSERT_EQ(o->face_count, 1);
             EXPECT_EQ(o->faces[0].material, nullptr);
         }},
        {"native: node naming no element", "node.scb",
         scb([](ChunkBuilder& b) {
             scb_object(b, "O", 1, 3, {{0, 1, 2, 0, 0}});
             // The third value is the element's id: 42 matches nothing, while 1 in the next block
             // is the object "O". The zeros are the counts of five empty tracks, and an empty
             // track has nothing after its count.
             b.begin(0x405).i32(0).i32(-1).i32(42).zeros(5 * 4).end();
             b.begin(0x405).i32(1).i32(-1).i32(1).zeros(5 * 4).end();
         }),
         SCN_NOTE_NODE_SKIPPED, "",
         [](const LoadedScene& s) {
             ASSERT_EQ(s.nodes().size(), 1u);
             EXPECT_EQ(s.nodes()[0]->id, 1);
         }},
        {"native: key frame no whole number holds", "frame.scb",
         scb([](ChunkBuilder& b) {
             scb_object(b, "O", 1, 3, {{0, 1, 2, 0, 0}});
             b.begin(0x405).i32(0).i32(-1).i32(1);
             // The first track has two keys, so a second word follows its count, then 36 bytes for
             // each key. Because that size is fixed, the bad key can be passed over and the next
             // one still read in place. The zeros at the end are the other four tracks, empty.
             b.i32(2).u32(0);
             b.u32(0x7FC00000).vec3(1, 2, 3).zeros(20);  // frame not a number
             b.f32(5).vec3(4, 5, 6).zeros(20);
             b.zeros(4 * 4).end();
         }),
         SCN_NOTE_KEY_FRAME, "",
         [](const LoadedScene& s) {
             ASSERT_NE(s.node(0), nullptr);
             auto keys = keys_of(s.node(0)->tracks[0]);
             ASSERT_EQ(keys.size(), 1u);
             EXPECT_FLOAT_EQ(keys[0]->frame, 5);
         }},
    };
    for (const Stepped& c : cases) {
        // The scene lives until the end of this round, since the check looks at elements that the
        // destructor frees.
        LoadedScene s(c.bytes, c.name);
        ASSERT_EQ(s.world, SCN_OK) << c.what;
        ASSERT_EQ(s.motion, SCN_OK) << c.what;
        // One note over both loads, as the motion load adds to the world's notes. Stopping here on
        // a mismatch also keeps the code below from reading through a null note.
        ASSERT_EQ(scn_note_count(), 1) << c.what;
        const SceneNote* note = scn_note_get(0);
        EXPECT_EQ(note->code, c.note) << c.what;
        EXPECT_STREQ(note->name, c.note_name) << c.what;
        EXPECT_NE(std::string(scn_note_text(note->code)), "unknown note") << c.what;
        // An ASSERT that fails inside the check only leaves the check, so the loop goes on to the
        // next row.
        c.check(s);
    }
}

// A note points at the chunk it is about.
TEST(LoadNotes, ANoteNamesItsChunkAndOffset) {
    ChunkBuilder b;
    begin_file(b);
    // Taken before the mesh is written, so it is the offset of the named object's header.
    size_t mesh_at = b.size();
    // Index 5 does not exist among three points, so the note must be about the face list.
    mesh(b, "A", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 5, 0}});
    end_editor(b);
    end_file(b);
    // The face list follows the named object's header and name, the mesh's
    // header and the point list.
    const size_t faces_at = mesh_at + 6 + 2 + 6 + (6 + 2 + 36);
    // The low byte of the id 0x4120. It guards the sum above, which adds 58 bytes to the mesh's
    // offset and must be changed if the mesh helper writes its chunks differently.
    ASSERT_EQ(b.bytes()[faces_at], 0x20);
    // Only the world is loaded, as the file has no keyframer data to add notes.
    LoadedScene s(b.bytes(), "at.3ds", false);
    ASSERT_EQ(s.world, SCN_OK);
    ASSERT_EQ(scn_note_count(), 1);
    EXPECT_EQ(scn_note_get(0)->chunk, 0x4120);
    EXPECT_EQ(scn_note_get(0)->offset, faces_at);
}

// The list is the last load's, bounded, and the motion load keeps the
// world's notes before its own.
TEST(LoadNotes, TheListIsTheLastLoadsAndBounded) {
    auto many = file_with([](ChunkBuilder& b) {
        // Each empty mesh gives one note, so the world alone makes 10 more than the list holds.
        // The node below finds no element and adds one more.
        for (int i = 0; i < SCN_NOTE_MAX + 10; ++i) {
            b.begin(0x4000).str(numbered("E", i)).begin(0x4100);
            points(b, 0);
            b.end().end();
        }
    }, [](ChunkBuilder& b) {
        begin_node(b, 0xB002, 0, "Group", -1);
        b.end();
    });
    {
        // The inner scope ends this scene before the next load begins.
        LoadedScene s(many, "many.3ds");
        ASSERT_EQ(s.motion, SCN_OK);
        EXPECT_EQ(scn_note_count(), SCN_NOTE_MAX);
        // 10 from the world and 1 from the motion: the count of dropped notes runs on across the
        // two loads.
        EXPECT_EQ(scn_note_dropped(), 11);
        // When the list is full the earliest notes stay and later ones are dropped.
        EXPECT_STREQ(scn_note_get(0)->name, "E0");
        EXPECT_EQ(scn_note_get(SCN_NOTE_MAX), nullptr);
        EXPECT_EQ(scn_note_get(-1), nullptr);
    }
    auto clean = file_with([](ChunkBuilder& b) { mesh(b, "A", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2, 0}}); },
                           [](ChunkBuilder& b) {
                               begin_node(b, 0xB002, 0, "Group", -1);
                               b.end();
                           });
    LoadedScene s(clean, "clean.3ds");
    ASSERT_EQ(s.motion, SCN_OK);
    // The world of this file gives no note and its motion gives one, so anything left from the
    // load before would show up here.
    ASSERT_EQ(scn_note_count(), 1);
    EXPECT_EQ(scn_note_get(0)->code, SCN_NOTE_NODE_NO_ELEMENT);
    EXPECT_EQ(scn_note_dropped(), 0);
}

// A file that holds nothing to draw loads as an empty scene: the world may be
// empty, and the keyframer's dummies still load into it.
TEST(LoadNotes, AFileWithNothingToDrawLoads) {
    // The editor data is empty, so both elements come from the keyframer. The nodes share one name
    // and differ by id and instance name, and each must get an element of its own.
    auto dummies = file_with([](ChunkBuilder&) {}, [](ChunkBuilder& b) {
        begin_node(b, 0xB002, 0, "$$$DUMMY", -1);
        b.begin(0xB011).str("Root").end();
        b.end();
        begin_node(b, 0xB002, 1, "$$$DUMMY", 0);
        b.begin(0xB011).str("Leaf").end();
        b.end();
    });
    LoadedScene s(dummies, "dummies.3ds");
    ASSERT_EQ(s.world, SCN_OK);
    ASSERT_EQ(s.motion, SCN_OK);
    EXPECT_EQ(s.all<MeshObject>(WORLD_OBJECT).size(), 2u);
    EXPECT_EQ(s.nodes().size(), 2u);
    auto nothing = file_with([](ChunkBuilder&) {});
    LoadedScene n(nothing, "nothing.3ds");
    EXPECT_EQ(n.world, SCN_OK);
    // A file without a keyframer section is no error for the motion load: it gives no nodes.
    EXPECT_EQ(n.motion, SCN_OK);
    EXPECT_EQ(n.scene->world_first, nullptr);
    // A world that failed still takes no motion.
    std::vector<uint8_t> cut = dummies;
    // The main chunk's length now reaches 3 bytes past the end of the data.
    cut.resize(cut.size() - 3);
    LoadedScene failed(cut, "cut.3ds");
    EXPECT_EQ(failed.world, SCN_ERR_CORRUPT);
    // The whole file is passed here, not the cut one, so the error can only come from the state of
    // the scene.
    EXPECT_EQ(scn_load_motion_bytes("cut.3ds", dummies.data(), dummies.size(), failed.scene), SCN_ERR_NO_SCENE);
}

// One file that must fail with the corrupt-file error, in either the world load or the motion
// load.
struct Refused {
    const char* what;
    const char* why;  // why it cannot be read safely
    const char* name;
    std::vector<uint8_t> bytes;
};

TEST(LoadNotes, WhatCannotBeReadSafelyIsRefused) {
    // Overwrites the length of the chunk that starts at `at`, low byte first, after its 2-byte id.
    // The bytes are taken by value, so the rows can share one good file.
    auto with_length = [](std::vector<uint8_t> bytes, size_t at, uint32_t length) {
        for (int i = 0; i < 4; ++i) bytes[at + 2 + i] = static_cast<uint8_t>(length >> (8 * i));
        return bytes;
    };
    auto one_mesh = file3ds([](ChunkBuilder& b) {
        b.begin(0x4000).str("M").begin(0x4100);
        points(b, 3);
        b.end().end();
    });
    // The editor's first own chunk starts at 32. From there come the object's header (6), "M" with
    // its terminator (2) and the mesh's header (6), which gives 46. The point list there is 44
    // bytes long; the rows claim 5 and 45.
    const size_t points_at = 32 + 6 + 2 + 6;
    Refused cases[] = {
        {"empty file", "no chunk header to read", "e.3ds", {}},
        {"chunk length below 6", "where the chunk ends is unknown", "l.3ds", with_length(one_mesh, points_at, 5)},
        {"chunk past its container's end", "its bytes are not there", "p.3ds",
         with_length(one_mesh, points_at, 6 + 2 + 36 + 1)},
        {"file cut short", "the main chunk runs past the file's end", "c.3ds",
         std::vector<uint8_t>(one_mesh.begin(), one_mesh.end() - 1)},
        {"point count beyond the chunk", "the count cannot fit the bytes", "n.3ds", file3ds([](ChunkBuilder& b) {
             b.begin(0x4000).str("M").begin(0x4100);
             // 60000 points need 720000 bytes, and the chunk has the 12 of a single point.
             b.begin(0x4110).u16(60000).vec3(0, 0, 0).end();
             b.end().end();
         })},
        {"key count beyond the chunk", "the count cannot fit the bytes", "k.3ds",
         file3ds([](ChunkBuilder& b) { mesh(b, "A", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2, 0}}); },
                 [](ChunkBuilder& b) {
                     begin_node(b, 0xB002, 0, "A", -1);
                     b.begin(0xB020);
                     // Announces 500 keys and writes none. The world of this file loads, so the
                     // error has to come from the motion.
                     track_header(b, 0, 500);
                     b.end();
                     b.end();
                 })},
        {"camera shorter than its fields", "its fields lie outside the chunk", "f.3ds", file3ds([](ChunkBuilder& b) {
             // The chunk ends after 12 bytes, one vector, so the remaining fields would be read
             // from beyond it.
             b.begin(0x4000).str("C").begin(0x4700).vec3(0, 0, 0).end().end();
         })},
        {"string without its end", "the string runs past its chunk", "s.3ds", file3ds([](ChunkBuilder& b) {
             // Three letters and no terminator: the search for the string's end has to stop where
             // the chunk does.
             b.begin(0x4000).raw({'a', 'b', 'c'}).end();
         })},
        {"native: shorter than its header", "the header is not there", "h.scb", {1, 2, 3}},
        {"native: block past the end", "its bytes are not there", "b.scb",
         scb([](ChunkBuilder& b) { b.u16(0x999).i32(1000).zeros(16); })},
        {"native: negative count", "a count no bytes can hold", "v.scb", scb([](ChunkBuilder& b) {
             // The vertex count is -1 and the face count is 1.
             b.begin(0x302).str("O").i32(5).i32(-1).i32(-1).i32(1).u32(0).vec3(0, 0, 0).end();
         })},
        {"native: vertex count beyond the block", "the count cannot fit the bytes", "w.scb",
         scb([](ChunkBuilder& b) {
             // 1000 vertices of 20 bytes need 20000 bytes, and the block has room for one.
             b.begin(0x302).str("O").i32(5).i32(-1).i32(1000).i32(1).u32(0).vec3(0, 0, 0).zeros(20).end();
         })},
    };
    for (const Refused& c : cases) {
        // For the empty file the size is 0 and the data pointer may be null.
        LoadedScene s(c.bytes, c.name);
        // Motion is tried only after the world has loaded, so the world's error comes first when
        // there is one. If both loads succeed the result is SCN_OK and the row fails.
        SceneError result = s.world != SCN_OK ? s.world : s.motion;
        EXPECT_EQ(result, SCN_ERR_CORRUPT) << c.what << ": " << c.why;
        EXPECT_STREQ(scn_error_text(result), "corrupted file") << c.what;
    }
}

}  // namespace
