// Files with very many elements and nodes: every look-up that a load makes
// (parent node, track owner, element by name or id) must stay cheap, or such
// files take minutes. The results are checked, not the time: with a linear
// search per node these loads would not finish in any sensible test run.
// Also the rules those look-ups keep: the first node with an id owns the
// tracks and the hierarchy link, the last gives the parent element, and the
// first element with a name is found even after renames.
#include <gtest/gtest.h>

#include <string>

#include "tests/scene/io/io_test_util.h"
#include "tests/support/chunk_builder.h"

using namespace fixture3ds;

namespace {

constexpr int kNodes = 200000;

TEST(LargeFiles, ManyNestedNodesLoadWithTheirHierarchyAndTracks) {
    // Parent ids are signed 16 bits in the file, so the ids here wrap at
    // 32768: each node's parent is the first node with the previous id, as
    // the rules for repeated ids say.
    LoadedScene loaded(nested_dummies(kNodes));
    ASSERT_EQ(loaded.world, SCN_OK);
    ASSERT_EQ(loaded.motion, SCN_OK);
    auto nodes = loaded.nodes();
    ASSERT_EQ(nodes.size(), size_t{kNodes});
    EXPECT_EQ(loaded.world_count(), kNodes + 1);
    for (int i = 0; i < kNodes; i += 997) {
        SCOPED_TRACE(i);
        MotionNode* node = nodes[size_t(i)];
        EXPECT_EQ(node->id, i & 0x7FFF);
        MeshObject* dummy = static_cast<MeshObject*>(node->element);
        EXPECT_EQ(std::string(dummy->name), numbered("D", i));
        EXPECT_EQ(dummy->id, SCN_KEYFRAMER_ID_BASE + (i & 0x7FFF));
        if (i == 0) {
            EXPECT_EQ(node->parent, nullptr);
            EXPECT_EQ(dummy->parent, -1);
        } else {
            int parent_id = (i - 1) & 0x7FFF;
            ASSERT_NE(node->parent, nullptr);
            EXPECT_EQ(node->parent, nodes[size_t(parent_id)]);  // the first with that id
            // The parent element is that of the last node with the id so
            // far, node i - 1.
            EXPECT_EQ(dummy->parent, static_cast<MeshObject*>(nodes[size_t(i - 1)]->element)->id);
        }
        // Tracks go to the first node with the id being read.
        EXPECT_EQ(node->tracks[0] != nullptr, i < 32768);
    }
}

// Ids repeat from the 32769th node on: the later nodes' tracks go to the
// first node with their id, so only the first 32768 nodes have tracks.
TEST(LargeFiles, RepeatedNodeIdsGiveTracksToTheFirstNode) {
    LoadedScene loaded(nested_dummies(40000));
    ASSERT_EQ(loaded.motion, SCN_OK);
    auto nodes = loaded.nodes();
    ASSERT_EQ(nodes.size(), 40000u);
    EXPECT_NE(nodes[5]->tracks[0], nullptr);
    EXPECT_EQ(nodes[32768 + 5]->id, 5);
    EXPECT_EQ(nodes[32768 + 5]->tracks[0], nullptr);
}

// Many named elements in the world, each found by name from a material group
// and from a keyframer node, and renamed by an instance name.
TEST(LargeFiles, ManyNamedElementsAreFoundByName) {
    constexpr int kObjects = 20000;
    // The nodes come in reverse order, each renaming its object to the name
    // of the next one to come: the node after it must still find the
    // original element of that name.
    LoadedScene loaded(many_named_elements(kObjects, true));
    ASSERT_EQ(loaded.world, SCN_OK);
    ASSERT_EQ(loaded.motion, SCN_OK);
    auto objects = loaded.all<MeshObject>(WORLD_OBJECT);
    ASSERT_EQ(objects.size(), size_t{kObjects});
    auto nodes = loaded.nodes();
    ASSERT_EQ(nodes.size(), size_t{kObjects});
    for (int i = 0; i < kObjects; i += 331) {
        SCOPED_TRACE(i);
        MeshObject* o = objects[size_t(i)];
        EXPECT_EQ(o->faces[0].material_id, kObjects - 1 - i);  // materials take ids 0..
        // The node for "O<i>" came (kObjects - 1 - i)th and animates the
        // object created with that name, whatever the earlier renames did.
        EXPECT_EQ(nodes[size_t(kObjects - 1 - i)]->element, o);
        EXPECT_EQ(std::string(o->name), numbered("O", i > 0 ? i - 1 : 0));
    }
}

}  // namespace

namespace {

// Renames move an element between names, and a look-up by name must give
// the first element in list order that has the name now: here the nodes
// rename objects back and forth (an older object into a name a newer one
// holds, a name emptied and taken again) and each node finds its object by
// the name the renames before it left.
TEST(LargeFiles, NameLookupsFollowRenamesInListOrder) {
    const char* names[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"};
    ChunkBuilder b;
    begin_file(b);
    for (const char* name : names) mesh(b, name, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2, 0}});
    // Enough further elements that the look-ups go through the load's index.
    for (int i = 0; i < 100; ++i) mesh(b, numbered("P", i), {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2, 0}});
    end_editor(b);
    b.begin(0xB000);
    b.begin(0xB008).u32(0).u32(100).end();
    struct Step {
        const char* find;    // the node's name
        const char* rename;  // its instance name, or null
        int expected;        // index of the object the node animates
    } steps[] = {
        {"H", "A", 7},  // H is now a second "A", after the first
        {"A", "Z", 0},  // the first "A" is object 0; it becomes "Z"
        {"A", nullptr, 7},  // now object 7 is the only "A"
        {"B", "A", 1},  // object 1 joins "A" before object 7
        {"A", "Y", 1},  // and is found first
        {"A", nullptr, 7},
        {"Z", "B", 0},  // "B" was emptied and is taken again
        {"B", nullptr, 0},
        {"J", "C", 9},
        {"C", "Q", 2},
        {"C", nullptr, 9},
    };
    for (const Step& s : steps) {
        begin_node(b, 0xB002, -1, s.find, -1);
        if (s.rename) b.begin(0xB011).str(s.rename).end();
        b.end();
    }
    b.end();
    end_file(b);

    LoadedScene loaded(b.bytes());
    ASSERT_EQ(loaded.motion, SCN_OK);
    auto objects = loaded.all<MeshObject>(WORLD_OBJECT);
    auto nodes = loaded.nodes();
    ASSERT_EQ(nodes.size(), std::size(steps));
    for (size_t i = 0; i < std::size(steps); ++i)
        EXPECT_EQ(nodes[i]->element, objects[size_t(steps[i].expected)]) << "step " << i;
}

}  // namespace
