// mode13-scene info and dump, run as a user runs them, on fixture files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <sys/wait.h>

#include "tests/support/chunk_builder.h"

namespace {

namespace fs = std::filesystem;

// Runs the scene tool as a separate process and checks its exit code, stdout and stderr on fixture
// files built in memory. Each test writes its input into a directory of its own, starts the tool
// with run() and gets back a ToolRun with what the process left behind. Plain output is searched
// for expected lines, while dumps are parsed as JSON and compared by value. The directory must
// exist before write() or run() is called, which SetUp sees to, and TearDown removes it with
// everything in it.
struct ToolRun {
    int exit_code;
    std::string out, err;
};

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class SceneTool : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's own name is part of the path, so two different tests of this fixture do not
        // share files such as sample.3ds or the captured stdout, even when run side by side.
        dir_ = fs::temp_directory_path() /
               ("mode13-scene-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
        fs::path path = dir_ / name;
        // The stream is a temporary that closes at the end of the statement, so the bytes are
        // flushed before the tool opens the file. The returned path goes straight into a command
        // line.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }

    // The arguments pass through the shell as they stand, so spaces split them. Each call
    // overwrites the same stdout and stderr files; the result carries copies of their contents, so
    // a ToolRun stays valid after the next run.
    ToolRun run(const std::string& args) {
        fs::path out = dir_ / "stdout", err = dir_ / "stderr";
        std::string command = std::string(MODE13_SCENE_TOOL) + " " + args + " >" + out.string() + " 2>" + err.string();
        int status = std::system(command.c_str());
        // A command that did not exit normally gives -1, which matches neither the 0 nor the 1 the
        // tests expect.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
    }

    fs::path dir_;
};

TEST_F(SceneTool, InfoDescribesWhatLoaded) {
    std::string file = write("sample.3ds", fixture3ds::sample_scene());
    ToolRun r = run("info " + file);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The object, camera and light numbers are element ids, which start at 0 with the material, so
    // Box is 1. The last frame shown is 99 because the fixture's range ends at 100 and the end
    // itself is not a frame.
    for (const char* line : {"world: ok\n", "motion: ok\n",
                             "elements: 2 objects, 1 dummies, 1 cameras, 2 lights, 1 materials, 1 ambient\n",
                             "motion nodes: 9\n", "frames: 0 to 99\n", "object 1 \"Box\": 4 vertices, 2 faces\n",
                             "camera 3 \"Camera01\":", "light 5 \"Spot01\": spot"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
}

TEST_F(SceneTool, FailuresGiveOneLineOnStderrAndExitOne) {
    std::vector<uint8_t> cut = fixture3ds::sample_scene();
    cut.resize(cut.size() / 2);
    std::string bad = write("cut.3ds", cut);
    std::string good = write("sample.3ds", fixture3ds::sample_scene());
    struct Case {
        std::string args, err;
    } cases[] = {
        {"info " + bad, "mode13-scene: " + bad + ": corrupted file\n"},
        {"dump " + bad, "mode13-scene: " + bad + ": corrupted file\n"},
        {"info " + (dir_ / "missing.3ds").string(), "mode13-scene: " + (dir_ / "missing.3ds").string() + ": file not found\n"},
        {"dump " + good + " --frame 100", "mode13-scene: " + good + ": frame 100: invalid frame number\n"},
        {"dump " + good + " --frame x", "mode13-scene: --frame needs a number\n"},
        {"info", "mode13-scene: usage: mode13-scene info FILE\n"},
        {"frobnicate", "mode13-scene: unknown command 'frobnicate' (try --help)\n"},
    };
    for (const Case& c : cases) {
        ToolRun r = run(c.args);
        EXPECT_EQ(r.exit_code, 1) << c.args;
        // The message is compared whole, so a second line or a changed wording fails. Stdout must
        // stay empty: a failing command may not leave part of its normal output there.
        EXPECT_EQ(r.err, c.err) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
    }
}

// A mesh "A" and an object node "B" (a group node of another writer's
// scene graph) with parent -1; the keyframer only when asked for.
std::vector<uint8_t> group_file(bool keyframer, bool range) {
    ChunkBuilder b;
    fixture3ds::begin_file(b);
    fixture3ds::mesh(b, "A", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2, 0}});
    fixture3ds::end_editor(b);
    if (keyframer) {
        b.begin(0xB000);
        if (range) b.begin(0xB008).u32(0).u32(10).end();
        // No mesh is called B, so this node refers to no element. begin_node leaves its chunk
        // open: the first end() below closes it and the second closes 0xB000.
        fixture3ds::begin_node(b, 0xB002, 0, "B", -1);
        b.end();
        b.end();
    }
    fixture3ds::end_file(b);
    return b.bytes();
}

TEST_F(SceneTool, WhatTheLoadSteppedPastIsNotedAndTheFramesAreTheOnesAccepted) {
    std::string group = write("group.3ds", group_file(true, true));
    ToolRun info = run("info " + group);
    EXPECT_EQ(info.exit_code, 0) << info.err;
    // The range chunk says 0 to 10 and the end is not a frame: 9 is the last one listed, and below
    // dump takes 9 and refuses 10.
    EXPECT_NE(info.out.find("frames: 0 to 9\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("note: keyframer object node names no element: kept as a dummy: \"B\" (chunk 0xB010 at "),
              std::string::npos)
        << info.out;
    EXPECT_EQ(run("dump " + group + " --frame 9").exit_code, 0);
    EXPECT_EQ(run("dump " + group + " --frame 10").exit_code, 1);

    // Export says the same on stderr, as warnings, and writes the file.
    ToolRun out = run("export " + group + " --out " + (dir_ / "g.glb").string());
    EXPECT_EQ(out.exit_code, 0) << out.err;
    EXPECT_NE(out.err.find("mode13-scene: warning: " + group + ": keyframer object node names no element"),
              std::string::npos)
        << out.err;
    EXPECT_TRUE(fs::exists(dir_ / "g.glb"));

    // Without keyframer data, or without a frame range, frame 0 is the file
    // as it stands.
    for (bool keyframer : {false, true}) {
        std::string file = write("plain.3ds", group_file(keyframer, false));
        ToolRun i = run("info " + file);
        EXPECT_NE(i.out.find("frames: 0 to 0\n"), std::string::npos) << i.out;
        ToolRun d = run("dump " + file + " --frame 0");
        // Stops here on failure, as parse() would throw on the empty output of a failed dump.
        ASSERT_EQ(d.exit_code, 0) << d.err;
        nlohmann::json j = nlohmann::json::parse(d.out);
        EXPECT_EQ(j["frame"], 0.0);
        EXPECT_EQ(run("dump " + file + " --frame 1").exit_code, 1);
        ToolRun r = run("render " + file + " --frame 0 --out " + (dir_ / "plain.png").string());
        EXPECT_EQ(r.exit_code, 0) << r.err;
    }

    // A file with nothing to draw loads, and info says so.
    ChunkBuilder empty;
    fixture3ds::begin_file(empty);
    fixture3ds::end_editor(empty);
    fixture3ds::end_file(empty);
    ToolRun e = run("info " + write("empty.3ds", empty.bytes()));
    EXPECT_EQ(e.exit_code, 0) << e.err;
    EXPECT_NE(e.out.find("note: the file holds nothing to draw (no faces)\n"), std::string::npos) << e.out;
}

TEST_F(SceneTool, DumpHoldsTheWholeSceneWithNineDigitFloats) {
    std::string file = write("sample.3ds", fixture3ds::sample_scene());
    ToolRun r = run("dump " + file);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["frame_end"], 100.0);
    EXPECT_TRUE(j["camera"].is_null());
    ASSERT_EQ(j["world"].size(), 8u);  // six from the editor data, the dummy and the ambient
    const nlohmann::json* box = nullptr;
    for (const auto& e : j["world"])
        if (e["name"] == "Box") box = &e;
    ASSERT_NE(box, nullptr);
    EXPECT_EQ((*box)["vertices"].size(), 4u);
    EXPECT_EQ((*box)["faces"][0]["material"], "Red");
    EXPECT_EQ((*box)["faces"][1]["flags"], 2);
    ASSERT_EQ(j["motion"].size(), 9u);
    const auto& hide = j["motion"][0]["tracks"][4];
    EXPECT_EQ(hide["kind"], "hide");
    EXPECT_EQ(hide["keys"][1]["value"], 0);
    EXPECT_EQ(j["motion"][0]["tracks"][2]["keys"][1]["tension"], 0.5);
    // The ambient colour 0.2f is written with 9 significant digits.
    EXPECT_NE(r.out.find("0.200000003"), std::string::npos);
}

TEST_F(SceneTool, DumpWritesLatin1NamesAsUtf8) {
    // "W\xfcrfel" in Latin-1, as older writers store names.
    ChunkBuilder b;
    fixture3ds::begin_file(b);
    fixture3ds::mesh(b, "W\xfcrfel", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2, 0}});
    fixture3ds::end_editor(b);
    fixture3ds::end_file(b);
    std::string file = write("latin1.3ds", b.bytes());
    ToolRun r = run("dump " + file);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // parse() throws on text that is not UTF-8, so a bare 0xFC in the output would fail here; the
    // tool has to write the two bytes 0xC3 0xBC.
    nlohmann::json j = nlohmann::json::parse(r.out);
    ASSERT_EQ(j["world"].size(), 1u);
    EXPECT_EQ(j["world"][0]["name"], "W\u00fcrfel");
}

TEST_F(SceneTool, DumpAtAFrameSeesThroughTheCameraOrTheWorld) {
    std::string file = write("sample.3ds", fixture3ds::sample_scene());
    ToolRun camera = run("dump " + file + " --frame 50");
    ToolRun world = run("dump " + file + " --frame 50 --world");
    ASSERT_EQ(camera.exit_code, 0) << camera.err;
    ASSERT_EQ(world.exit_code, 0) << world.err;
    nlohmann::json c = nlohmann::json::parse(camera.out), w = nlohmann::json::parse(world.out);
    EXPECT_EQ(c["frame"], 50.0);
    EXPECT_EQ(c["camera"], "Camera01");
    EXPECT_TRUE(w["camera"].is_null());
    auto transformed = [](const nlohmann::json& dump) {
        for (const auto& e : dump["world"])
            if (e["name"] == "Child") return e["vertices"][1]["transformed"];
        return nlohmann::json();
    };
    // A null would differ from a real position and so pass the comparison below, which is why it
    // is ruled out first.
    ASSERT_FALSE(transformed(c).is_null());
    EXPECT_NE(transformed(c), transformed(w));
}

TEST_F(SceneTool, NativeFilesToo) {
    // The same commands on the other file format: the tool is given nothing but the file to tell
    // which reader it needs.
    std::string file = write("sample.scb", fixture_scb::sample_scene());
    ToolRun r = run("info " + file);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("object 1 \"Tri\": 3 vertices, 1 faces\n"), std::string::npos) << r.out;
    ToolRun d = run("dump " + file + " --frame 10");
    ASSERT_EQ(d.exit_code, 0) << d.err;
    EXPECT_EQ(nlohmann::json::parse(d.out)["motion"].size(), 8u);
}

}  // namespace
