// The mesh reader's ways through a point, mapping and face list against the
// plain rules (tests/scene/io/mesh_model.h): the points moved by frames of
// every kind wherever the matrix stands, the box of equal zeros of both
// signs, the mapping read with the points, the faces written with their
// material, for short lists and for lists long enough to be written past
// the cache (18725 points, 13108 faces).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tests/scene/io/io_test_util.h"
#include "tests/scene/io/mesh_model.h"
#include "tests/support/chunk_builder.h"

using namespace mesh_model;

namespace {

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The smallest lists written past the cache: 56-byte vertices and 80-byte
// faces filling 1 MiB.
constexpr size_t kStreamedPoints = 18725;
constexpr size_t kStreamedFaces = 13108;

const Frame kIdentity = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
// Only an origin: the frame's inverse is the identity.
const Frame kShift = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {3, -1.5f, 0.25f}};
// The identity written with zeros of both signs: not a plain shift.
const Frame kSignedZeros = {{1, -0.0f, 0}, {0, 1, -0.0f}, {-0.0f, 0, 1}, {0.5f, 0, -0.0f}};
// Turned and scaled (axes at right angles, of lengths 2, 0.5 and 3), away
// from the origin: every coordinate depends on every input.
const Frame kTurn = {{0.72f, 0.96f, -1.6f}, {-0.4f, 0.3f, 0}, {1.44f, 1.92f, 1.8f}, {1.25f, -2.5f, 0.75f}};
// A shift to an infinite origin, and axes of which one is not a number:
// every point comes out not finite.
const Frame kFarShift = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, std::numeric_limits<float>::infinity(), 0}};
const Frame kNaNAxis = {{1, 0, 0}, {0, std::numeric_limits<float>::quiet_NaN(), 0}, {0, 0, 1}, {1, 1, 1}};

// A file of materials "Before*", mesh "M" of `parts`, and materials
// "After*".
std::vector<uint8_t> mesh_file(const std::vector<Part>& parts, int before = 0, int after = 0) {
    return file_with([&](ChunkBuilder& b) {
        for (int i = 0; i < before; ++i) fixture3ds::material(b, "Before" + std::to_string(i));
        write_mesh(b, "M", parts);
        for (int i = 0; i < after; ++i) fixture3ds::material(b, "After" + std::to_string(i));
    });
}

void expect_loads_as_the_rules_say(const std::vector<Part>& parts, int before = 0, int after = 0) {
    LoadedScene s(mesh_file(parts, before, after), "paths.3ds", false);
    ASSERT_EQ(s.world, SCN_OK);
    expect_mesh(s, "M", parts);
}

// Every kind of frame, before the points, right after them, after the face
// list, after a chunk that makes it apply on its own, and one frame on each
// side; short and long lists, with values that are not finite. A point that
// is not finite under a frame that is only a shift makes the frame apply in
// full (infinity times zero).
TEST(MeshPaths, PointsAreMovedByTheFramesInFileOrder) {
    struct Kind {
        const char* what;
        const Frame* frame;
    } kinds[] = {{"no matrix", nullptr}, {"identity", &kIdentity}, {"shift", &kShift},
                 {"signed zeros", &kSignedZeros}, {"turn", &kTurn},
                 {"shift to an infinite origin", &kFarShift}, {"an axis not a number", &kNaNAxis}};
    enum Place { BEFORE, AFTER_POINTS, AFTER_FACES, ALONE, BOTH_SIDES, NO_FACES };
    const char* place_names[] = {"before the points", "after the points", "after the faces",
                                 "after an unknown chunk", "one on each side", "no face list"};
    const size_t counts[] = {1, 2, 7, 8, kStreamedPoints - 1, kStreamedPoints, kStreamedPoints + 1276};
    enum Values { FINITE, INFINITE_MID, NAN_LAST, NAN_FIRST };
    const char* value_names[] = {"finite", "an infinity in the middle", "NaN last", "NaN first"};
    for (size_t count : counts) {
        for (int values = FINITE; values <= NAN_FIRST; ++values) {
            std::vector<Point> ps = spread_points(count, uint32_t(count));
            if (values == INFINITE_MID) {
                const size_t odd = (count / 2) | 1;
                ps[odd < count ? odd : 0].x = kInf;
                ps[count / 3].z = -kInf;
            }
            if (values == NAN_LAST) ps[count - 1].y = kNaN;
            if (values == NAN_FIRST) ps[0].x = -kNaN;
            const std::vector<Tri> fs = chain_faces(count < 40 ? 5 : count / 3, count);
            for (const Kind& kind : kinds) {
                for (int place = BEFORE; place <= NO_FACES; ++place) {
                    if (!kind.frame && place != AFTER_POINTS) continue;
                    SCOPED_TRACE(std::string(kind.what) + ", " + place_names[place] + ", " + std::to_string(count) +
                                 " points, " + value_names[values]);
                    std::vector<Part> parts;
                    const Part m = kind.frame ? matrix(*kind.frame) : other();
                    switch (place) {
                        case BEFORE: parts = {m, points(ps), faces(fs)}; break;
                        case AFTER_POINTS: parts = {points(ps), m, faces(fs)}; break;
                        case AFTER_FACES: parts = {points(ps), faces(fs), m}; break;
                        case ALONE: parts = {points(ps), other(), m, faces(fs)}; break;
                        case BOTH_SIDES: parts = {matrix(kShift), points(ps), faces(fs), m}; break;
                        case NO_FACES: parts = {points(ps), m}; break;
                    }
                    expect_loads_as_the_rules_say(parts);
                    if (HasFatalFailure() || ::testing::Test::HasFailure()) return;
                }
            }
        }
    }
}

// The box is made of two halves (even and odd vertices) joined; where both
// end at equal zeros of different signs only the order tells which stays.
// Every list of up to six points whose coordinates are drawn from a zero of
// either sign and one value beyond it (and NaN), then long lists whose
// deciding zeros come last, in either half or in the odd last place.
TEST(MeshPaths, TheBoxKeepsTheFirstOfEqualZeros) {
    const float xs[] = {0.0f, -0.0f, 1.0f};   // x: the minimum decides
    const float ys[] = {0.0f, -0.0f, -1.0f};  // y: the maximum decides
    const float zs[] = {0.0f, -0.0f, kNaN};   // z: both, and NaN
    int wrong = 0;
    for (int length = 1; length <= 6; ++length) {
        int combinations = 1;
        for (int i = 0; i < length; ++i) combinations *= 3;
        for (int c = 0; c < combinations; ++c) {
            std::vector<Point> ps(static_cast<size_t>(length));
            int digits = c, reversed = combinations - 1 - c, mixed = (c * 7 + 5) % combinations;
            for (int i = 0; i < length; ++i) {
                ps[size_t(i)] = Point{xs[digits % 3], ys[reversed % 3], zs[mixed % 3]};
                digits /= 3;
                reversed /= 3;
                mixed /= 3;
            }
            SCOPED_TRACE(std::to_string(length) + " points, case " + std::to_string(c));
            expect_loads_as_the_rules_say({points(ps)});
            if (::testing::Test::HasFailure() && ++wrong > 3) return;
        }
    }
    // Long lists: all of x in [1, 2] and of y in [-2, -1] but the zeros.
    struct Zeros {
        const char* what;
        size_t at[2];
        float x[2], y[2];
    } zeros[] = {
        {"-0 odd, then +0 even", {kStreamedPoints - 3, kStreamedPoints - 2}, {-0.0f, 0.0f}, {0.0f, -0.0f}},
        {"+0 odd, then -0 even", {kStreamedPoints - 3, kStreamedPoints - 2}, {0.0f, -0.0f}, {-0.0f, 0.0f}},
        {"-0 even, then +0 odd", {100, kStreamedPoints - 3}, {-0.0f, 0.0f}, {0.0f, -0.0f}},
        {"+0 odd, then -0 in the last, odd, place", {kStreamedPoints - 2, kStreamedPoints - 1}, {0.0f, -0.0f},
         {-0.0f, 0.0f}},
        {"-0 first, then +0", {0, 1}, {-0.0f, 0.0f}, {0.0f, -0.0f}},
    };
    for (size_t count : {kStreamedPoints, kStreamedPoints + 1}) {
        for (const Zeros& z : zeros) {
            SCOPED_TRACE(std::string(z.what) + ", " + std::to_string(count) + " points");
            std::vector<Point> ps = spread_points(count, 7);
            for (size_t i = 0; i < count; ++i) {
                ps[i].x = 1.0f + float(i % 1000) / 1000.0f;
                ps[i].y = -1.0f - float(i % 777) / 777.0f;
            }
            for (int k = 0; k < 2; ++k) {
                const size_t at = z.at[k] == kStreamedPoints - 1 && count > kStreamedPoints ? count - 1 : z.at[k];
                ps[at].x = z.x[k];
                ps[at].y = z.y[k];
            }
            expect_loads_as_the_rules_say({points(ps), faces(chain_faces(50, count))});
        }
    }
}

// The first mapping list after the points that holds a coordinate for each
// is read with them; any other goes its own way. Whichever way, the lists
// give their coordinates in file order, the last one given winning, and a
// list before the points gives nothing.
TEST(MeshPaths, MappingCoordinatesComeInFileOrder) {
    for (size_t count : {size_t{7}, size_t{8}, kStreamedPoints, kStreamedPoints + 1}) {
        const std::vector<Point> ps = spread_points(count, 3);
        std::vector<Point> with_infinity = ps;
        with_infinity[count / 2].y = kInf;
        const std::vector<Tri> fs = chain_faces(9, count);
        const std::vector<Uv> enough = spread_uv(count), more = spread_uv(count + 3, 0.5f),
                              fewer = spread_uv(count - 2, 2), other_enough = spread_uv(count, -3);
        struct Case {
            const char* what;
            std::vector<Part> parts;
        } cases[] = {
            {"one for each point", {points(ps), mapping(enough), faces(fs)}},
            {"more than the points", {points(ps), mapping(more), faces(fs)}},
            {"fewer than the points", {points(ps), mapping(fewer), faces(fs)}},
            {"after the faces", {points(ps), faces(fs), mapping(enough)}},
            {"before the points", {mapping(enough), points(ps), faces(fs)}},
            {"before and after the points", {mapping(more), points(ps), mapping(enough), faces(fs)}},
            {"two lists, the second wins", {points(ps), mapping(enough), faces(fs), mapping(other_enough)}},
            {"a full list, then a short one", {points(ps), mapping(enough), mapping(fewer), faces(fs)}},
            {"a shift after the mapping", {points(ps), mapping(enough), matrix(kShift), faces(fs)}},
            {"a shift and a point not finite",
             {points(with_infinity), mapping(enough), matrix(kShift), faces(fs)}},
            {"a turn before the points", {matrix(kTurn), points(ps), mapping(more)}},
            {"frames on both sides", {matrix(kTurn), points(ps), mapping(enough), matrix(kSignedZeros)}},
            {"no faces", {points(ps), mapping(enough)}},
            {"three frames before the points",
             {matrix(kTurn), matrix(kShift), matrix(kSignedZeros), points(ps), mapping(enough), faces(fs)}},
            {"an empty point list first", {points({}), points(ps), mapping(enough), matrix(kShift), faces(fs)}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(count) + " points");
            expect_loads_as_the_rules_say(c.parts);
        }
    }
}

// A list too short to be read with the points, then one that is not: the
// short one gives its coordinates first, the full one overwrites them all.
TEST(MeshPaths, AFullMappingListAfterAShortOneWins) {
    for (size_t count : {size_t{7}, kStreamedPoints + 1}) {
        const std::vector<Point> ps = spread_points(count, 3);
        const std::vector<Tri> fs = chain_faces(9, count);
        const std::vector<Uv> fewer = spread_uv(count - 2, 2), enough = spread_uv(count), more = spread_uv(count + 3);
        SCOPED_TRACE(std::to_string(count) + " points");
        expect_loads_as_the_rules_say({points(ps), mapping(fewer), mapping(enough), faces(fs)});
        expect_loads_as_the_rules_say({points(ps), faces(fs), mapping(fewer), mapping(more)});
    }
}

// A face list whose first material group lists each of its faces in order
// has the material written with the faces when the material came before the
// mesh; every other group goes its own way. Whichever way: the groups give
// their material in file order, the last one winning, whether the material
// comes before or after the mesh, and a face naming a missing vertex is left
// out with the groups following the faces kept.
TEST(MeshPaths, FacesTakeTheMaterialsOfTheirGroupsInFileOrder) {
    struct Size {
        size_t points, faces;
    } sizes[] = {{8, 6}, {5000, kStreamedFaces - 1}, {5000, kStreamedFaces}, {kStreamedPoints, kStreamedFaces + 9}};
    for (const Size& size : sizes) {
        const size_t n = size.faces;
        const std::vector<Point> ps = spread_points(size.points, 11);
        const std::vector<Tri> fs = chain_faces(n, size.points);
        std::vector<uint16_t> all(n), reversed(n), first_half(n / 2), some;
        for (size_t i = 0; i < n; ++i) all[i] = reversed[n - 1 - i] = uint16_t(i);
        for (size_t i = 0; i < n / 2; ++i) first_half[i] = uint16_t(i);
        for (size_t i = 1; i < n; i += 3) some.push_back(uint16_t(i));
        std::vector<uint16_t> one_twice = all;  // n entries, face 1 not among them
        one_twice[1] = 0;
        // As many entries as faces, one face named twice where its
        // neighbour should be: early, in the middle, last.
        auto twice_at = [&](size_t at) {
            std::vector<uint16_t> out = all;
            at = std::min(at, n - 1);
            out[at] = out[at - 1];
            return out;
        };
        std::vector<uint16_t> all_and_more = all;
        all_and_more.push_back(0);
        // A face naming a missing vertex in the middle, first, last.
        auto missing_at = [&](size_t at) {
            std::vector<Tri> out = fs;
            out[at].b = uint16_t(size.points);
            return out;
        };
        std::vector<Tri> missing_out_of_range = fs;
        missing_out_of_range[n / 2].c = 0xFFFF;
        struct Case {
            const char* what;
            std::vector<Tri> faces;
            std::vector<Group> groups;
            bool smoothing;
        } cases[] = {
            {"no group", fs, {}, false},
            {"the whole list, the material before", fs, {{"Before0", all}}, false},
            {"the whole list, the material after", fs, {{"After0", all}}, false},
            {"the whole list, no such material", fs, {{"Nowhere", all}}, false},
            {"the whole list, named by the mesh itself", fs, {{"M", all}}, false},
            {"the whole list after smoothing groups", fs, {{"Before1", all}}, true},
            {"the whole list out of order", fs, {{"Before0", reversed}}, false},
            {"as many entries as faces, one face twice", fs, {{"Before0", one_twice}}, false},
            {"the whole list and one more", fs, {{"Before0", all_and_more}}, false},
            {"one face twice, early", fs, {{"Before0", twice_at(9)}}, false},
            {"one face twice, in the middle", fs, {{"Before0", twice_at(n / 2 + 3)}}, false},
            {"one face twice, last", fs, {{"Before0", twice_at(n)}}, false},
            {"half the list", fs, {{"Before0", first_half}}, false},
            {"the whole list, then some faces", fs, {{"Before0", all}, {"Before1", some}}, false},
            {"the whole list, then some faces of a later material", fs, {{"Before0", all}, {"After1", some}}, false},
            {"the whole list of a later material, then some faces", fs, {{"After0", all}, {"Before1", some}}, false},
            {"some faces, then the whole list", fs, {{"Before1", some}, {"Before0", all}}, false},
            {"the whole list twice", fs, {{"Before0", all}, {"After0", all}}, false},
            {"a missing vertex in the middle", missing_at(n / 2), {{"Before0", all}, {"Before1", some}}, false},
            {"a missing vertex first", missing_at(0), {{"Before0", all}}, true},
            {"a missing vertex last", missing_at(n - 1), {{"Before0", all}}, false},
            {"a missing vertex, a later material", missing_at(n / 3), {{"After0", all}}, false},
            {"an index far out", missing_out_of_range, {{"Before0", all}}, false},
            {"a missing vertex, no group", missing_at(n / 2), {}, false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(n) + " faces");
            expect_loads_as_the_rules_say({points(ps), faces(c.faces, c.groups, c.smoothing)}, 2, 2);
        }
    }
}

}  // namespace

// What the walk does not reach, or reaches as another element's data, the
// reading ahead must not take for the mesh's own either: an element nested
// in the mesh (or in its face list) becomes the current one and takes the
// data after it, and a chunk that runs past its container hides what it
// covers.
TEST(MeshPaths, DataTheWalkGivesAnotherElementStaysItsOwn) {
    const std::vector<Point> outer = spread_points(6, 5), inner = spread_points(4, 9);
    const std::vector<Tri> fs = chain_faces(5, outer.size());
    std::vector<uint16_t> all(fs.size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = uint16_t(i);
    const std::vector<Uv> uv = spread_uv(outer.size());
    auto nested_mesh = [&](ChunkBuilder& b) {
        b.begin(0x4000).str("Inner").begin(0x4100);
        write_part(b, points(inner));
        b.end().end();
    };
    auto face_list = [&](ChunkBuilder& b, const std::function<void(ChunkBuilder&)>& inside, bool group) {
        b.begin(0x4120).u16(uint16_t(fs.size()));
        for (const Tri& t : fs) b.u16(t.a).u16(t.b).u16(t.c).u16(t.flags);
        inside(b);
        if (group) {
            b.begin(0x4130).str("Before0").u16(uint16_t(all.size()));
            for (uint16_t i : all) b.u16(i);
            b.end();
        }
        b.end();
    };
    auto nothing = [](ChunkBuilder&) {};
    auto outer_file = [&](const std::function<void(ChunkBuilder&)>& body) {
        return file_with([&](ChunkBuilder& b) {
            fixture3ds::material(b, "Before0");
            b.begin(0x4000).str("Outer").begin(0x4100);
            write_part(b, points(outer));
            body(b);
            b.end().end();
        });
    };
    {
        SCOPED_TRACE("a mapping list after a mesh nested in the mesh");
        LoadedScene s(outer_file([&](ChunkBuilder& b) {
                          nested_mesh(b);
                          write_part(b, mapping(uv));
                      }),
                      "nested.3ds", false);
        ASSERT_EQ(s.world, SCN_OK);
        expect_mesh(s, "Outer", {points(outer)});
        expect_mesh(s, "Inner", {points(inner), mapping(uv)});
    }
    {
        SCOPED_TRACE("a matrix after a face list holding a mesh");
        LoadedScene s(outer_file([&](ChunkBuilder& b) {
                          face_list(b, nested_mesh, false);
                          write_part(b, matrix(kShift));
                      }),
                      "nested.3ds", false);
        ASSERT_EQ(s.world, SCN_OK);
        expect_mesh(s, "Outer", {points(outer), faces(fs)});
        expect_mesh(s, "Inner", {points(inner), matrix(kShift)});
    }
    {
        SCOPED_TRACE("a whole-list group after a material nested in the face list");
        LoadedScene s(outer_file([&](ChunkBuilder& b) {
                          face_list(b, [](ChunkBuilder& c) { fixture3ds::material(c, "Inside"); }, true);
                      }),
                      "nested.3ds", false);
        ASSERT_EQ(s.world, SCN_OK);
        expect_mesh(s, "Outer", {points(outer), faces(fs)});
    }
    {
        SCOPED_TRACE("a matrix covered by a group that runs past its face list");
        std::vector<uint8_t> bytes = outer_file([&](ChunkBuilder& b) {
            face_list(b, nothing, true);
            write_part(b, matrix(kTurn));
        });
        // The group is the face list's last chunk and ends where the
        // matrix chunk (6 + 48 bytes) starts: its length covers the matrix.
        const size_t group_length = 6 + std::string("Before0").size() + 1 + 2 + 2 * all.size();
        const size_t group_at = bytes.size() - 54 - group_length;
        ASSERT_EQ(bytes[group_at], 0x30);
        ASSERT_EQ(bytes[group_at + 1], 0x41);
        const uint32_t covering = uint32_t(group_length + 54);
        std::memcpy(&bytes[group_at + 2], &covering, 4);
        LoadedScene s(bytes, "overrun.3ds", false);
        ASSERT_EQ(s.world, SCN_OK);
        expect_mesh(s, "Outer", {points(outer), faces(fs, {{"Before0", all}})});
    }
}
