// mode13-scene export --out-dir: a tree of real files, a refused file, one
// that crashes its worker and one that hangs it, each reported as what it
// is while the rest convert; outputs byte-identical to single exports
// whatever the number of workers; the progress line on a pseudo-terminal;
// Ctrl-C; the command's usage errors and every command's --help.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "content/pack.h"
#include "content/writer_3ds.h"
#include "gltf/images.h"
#include "tests/support/image_files.h"
#include "tests/support/real_files.h"
#include "tests/tools/gltf_reader.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The exit code is the one std::system reports for the shell, or -1 when the shell did not exit
// normally; out and err hold the two streams in full.
struct ToolRun {
    int code;
    std::string out, err;
};

// Binary mode keeps the bytes as they are, which the comparisons of .glb files rely on. A file
// that cannot be opened gives "", the same as an empty one, so callers check the exit code or
// fs::exists where the difference matters.
std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A word for the shell.
std::string sq(const std::string& s) { return "'" + s + "'"; }

// Runs a tool with `arguments` (already quoted) and `env` before it.
ToolRun run(const std::string& tool, const std::string& arguments, const std::string& env = "") {
    // The process id keeps test processes that share the temporary folder apart, the counter keeps
    // the runs of one process apart.
    static int runs = 0;
    const std::string base = ::testing::TempDir() + "batch_" + std::to_string(getpid()) + "_" + std::to_string(++runs);
    // The assignment in front of the command reaches this one process and leaves the test's own
    // environment alone. The tool's path and the two output paths are not quoted, so they must
    // hold no spaces or shell characters; the caller quotes its arguments with sq.
    const std::string command = env + " " + tool + " " + arguments + " >" + base + ".out 2>" + base + ".err";
    const int status = std::system(command.c_str());
    // Both streams are read here, before the two files are removed below.
    ToolRun r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_text(base + ".out"), read_text(base + ".err")};
    std::remove((base + ".out").c_str());
    std::remove((base + ".err").c_str());
    return r;
}

// copy_file does not create folders, so the parent comes first. Without overwrite_existing a
// second copy to the same path would throw.
void copy(const std::string& from, const std::string& to) {
    fs::create_directories(fs::path(to).parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

// Every file below `folder` whose name holds ".part": what a writer leaves
// when it is stopped half way.
std::vector<std::string> partial_files(const std::string& folder) {
    // The order is the folder iterator's own, which is unspecified, so a caller can compare the
    // result directly only with a list of one name or none.
    std::vector<std::string> found;
    // With an error code the iterator does not throw: a folder that does not exist gives an empty
    // list, and an error on the way ends the walk.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->path().filename().string().find(".part") != std::string::npos) found.push_back(it->path().string());
    return found;
}

// What one validator run gave: its exit code, -1 when the shell did not exit normally, and its
// standard output and error mixed, split into lines.
struct Validated {
    int code;
    std::vector<std::string> lines;
};

// Checks the files in a single run of node and leaves its output in `listing`, which stays behind
// for reading after a failure. The file names are quoted because the temporary paths come from
// outside; `listing` itself is not, so it must be free of spaces.
Validated validate(const std::vector<std::string>& files, const std::string& listing) {
    std::string command = std::string("node ") + MODE13_GLTF_VALIDATE + " " + MODE13_NODE_MODULES;
    for (const std::string& f : files) command += " " + sq(f);
    command += " >" + listing + " 2>&1";
    const int status = std::system(command.c_str());
    Validated v{WIFEXITED(status) ? WEXITSTATUS(status) : -1, {}};
    std::ifstream in(listing);
    for (std::string line; std::getline(in, line);) v.lines.push_back(line);
    return v;
}

// The entries of a report by file.
std::map<std::string, Json> entries_of(const Json& report) {
    // Two entries for one file fall together here, so comparing the map's size with the summary's
    // count also shows a file reported twice. The report has to be parsed and hold "files":
    // looking up a missing key in a const Json is undefined.
    std::map<std::string, Json> by_file;
    for (const Json& e : report["files"]) by_file[e["file"].get<std::string>()] = e;
    return by_file;
}

// Each test gets its own temporary folder with a freshly written content pack in it, so that tests
// share no inputs and no outputs. When writing the pack fails, the ASSERT in SetUp keeps the
// test's body from running.
class BatchTest : public ::testing::Test {
protected:
    TempFolder folder;
    std::string pack;

    void SetUp() override {
        pack = folder.file("pack");
        fs::create_directories(pack);
        std::string error;
        ASSERT_TRUE(content_write_scenes(pack, &error)) << error;
    }

    // A few real files of each writer, the two smallest (so that none comes
    // near the time limit, even in a sanitized build), under in/real/K/.
    std::vector<std::string> some_real_files(const std::string& in) {
        // Its size at each copy is also the number of the folder that copy goes into.
        std::vector<std::string> copied;
        for (const RealFileGroup& group : real_3ds_groups()) {
            std::vector<std::string> files = group.files;
            // The sizes are read from the disk at each comparison. A stable sort leaves files of
            // equal size in the group's order, so the same two are picked on each run.
            std::stable_sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
                return fs::file_size(a) < fs::file_size(b);
            });
            for (size_t i = 0; i < files.size() && i < 2; ++i) {
                // Numbering runs on across the groups, so two real files of the same name never
                // land on one path: the first goes to real/0/, the next to real/1/.
                const std::string to =
                    in + "/real/" + std::to_string(copied.size()) + "/" + fs::path(files[i]).filename().string();
                copy(files[i], to);
                copied.push_back(to);
            }
        }
        return copied;
    }
};

// One batch with three workers meets each outcome: eight made-up inputs with a known status, plus
// the real files, whose status is checked against a single export. The faults are chosen by file
// name, so the copies of one pack scene behave differently.
TEST_F(BatchTest, EveryFileIsReportedAsWhatBecameOfItAndTheRestConvert) {
    const std::string in = folder.file("in");
    copy(pack + "/home.3ds", in + "/pack/home.3ds");
    // An extension in capitals has to be taken as well; the output keeps the stem, UPPER.glb.
    copy(pack + "/temp.3ds", in + "/pack/UPPER.3DS");
    copy(pack + "/shade.3ds", in + "/deep/er/crash.3ds");
    copy(pack + "/temp.3ds", in + "/deep/hang.3ds");
    copy(pack + "/temp.3ds", in + "/deep/oom.3ds");
    // dup.3ds and dup.scb would both become in/dup.glb. Only one can have the name: the .scb is
    // expected to fail with a reason that names the .3ds, and the .3ds to convert.
    copy(pack + "/shade.3ds", in + "/dup.3ds");
    ASSERT_TRUE(write_bytes_file(in + "/dup.scb", std::vector<uint8_t>(64, 0x42)));
    // A header no reader takes.
    ASSERT_TRUE(write_bytes_file(in + "/bad.3ds", std::vector<uint8_t>{'P', 'K', 3, 4, 20, 0, 0, 0, 8, 0, 1, 2}));
    // Not a scene by its extension, so it must not show up in the report; the count of entries
    // below would be one too high if it did.
    ASSERT_TRUE(write_bytes_file(in + "/notes.txt", std::vector<uint8_t>(10, 'x')));
    const std::vector<std::string> real = some_real_files(in);

    const std::string out = folder.file("out"), report_path = folder.file("report.json");
    // What a writer stopped half way leaves, as if an earlier worker on the
    // hanging file had begun it: it goes with the worker that is stopped.
    fs::create_directories(out + "/in/deep");
    ASSERT_TRUE(write_bytes_file(out + "/in/deep/hang.glb.partAb3xYz", std::vector<uint8_t>(10, 1)));
    // Its name begins with "hang" too, but it belongs to another output. Clearing up after the
    // stopped worker must match hang.glb.part, not the bare stem, so this file has to survive.
    ASSERT_TRUE(write_bytes_file(out + "/in/deep/hangover.glb.partAb3xYz", std::vector<uint8_t>(10, 1)));
    const ToolRun r = run(MODE13_SCENE_FAULTS_TOOL,
                      "export " + sq(in) + " --out-dir " + sq(out) + " --jobs 3 --timeout 3 --report " +
                          sq(report_path),
                      "MODE13_BATCH_FAULTS=crash=crash.3ds,hang=hang.3ds,oom=oom.3ds");
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(r.err, "");
    // The last argument turns exceptions off: a broken report gives a discarded value, which the
    // ASSERT can show together with the text.
    const Json report = Json::parse(read_text(report_path), nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << read_text(report_path);
    std::map<std::string, Json> entries = entries_of(report);

    const std::map<std::string, std::string> expected = {
        {in + "/bad.3ds", "refused"},        {in + "/deep/er/crash.3ds", "failed"},
        {in + "/deep/hang.3ds", "timed out"}, {in + "/deep/oom.3ds", "failed"},
        {in + "/dup.3ds", "converted"},
        {in + "/dup.scb", "failed"},         {in + "/pack/home.3ds", "converted"},
        {in + "/pack/UPPER.3DS", "converted"},
    };
    // Eight named files and the real ones, nothing else: with four real files, twelve entries.
    EXPECT_EQ(entries.size(), expected.size() + real.size());
    for (const auto& [file, status] : expected) {
        ASSERT_TRUE(entries.count(file)) << file;
        EXPECT_EQ(entries[file]["status"], status) << entries[file].dump();
        // A converted file may go without a reason; for the others an empty one is an error.
        EXPECT_FALSE(entries[file]["reason"].get<std::string>().empty() && status != "converted") << file;
    }
    EXPECT_NE(entries[in + "/deep/er/crash.3ds"]["signal"].get<std::string>().find("SIGSEGV"), std::string::npos);
    EXPECT_NE(entries[in + "/deep/er/crash.3ds"]["reason"].get<std::string>().find("crashed"), std::string::npos);
    EXPECT_NE(entries[in + "/deep/oom.3ds"]["reason"].get<std::string>().find("out of memory"), std::string::npos);
    EXPECT_NE(entries[in + "/dup.scb"]["reason"].get<std::string>().find(in + "/dup.3ds"), std::string::npos);
    EXPECT_NE(entries[in + "/deep/hang.3ds"]["reason"].get<std::string>().find("3 s"), std::string::npos);
    // The worker must have been given its full time before it was stopped.
    EXPECT_GE(entries[in + "/deep/hang.3ds"]["seconds"].get<double>(), 3.0);

    // The converted ones: where the tree puts them, whole and valid, with
    // what they held and carry.
    std::vector<std::string> outputs;
    for (const auto& [file, e] : entries) {
        if (e["status"] != "converted") continue;
        // The path relative to the temporary folder keeps the input folder's own name:
        // in/pack/UPPER.3DS becomes out/in/pack/UPPER.glb.
        const std::string relative = fs::path(file).lexically_relative(folder.path).replace_extension(".glb").string();
        EXPECT_EQ(e["output"], (fs::path(out) / relative).string()) << file;
        const std::string output = e["output"].get<std::string>();
        EXPECT_EQ(e["bytes"].get<uintmax_t>(), fs::file_size(output)) << file;
        ASSERT_TRUE(e["held"].is_object() && e["carried"].is_object()) << e.dump();
        if (expected.count(file)) {  // the pack's scenes: faces to carry
            EXPECT_GT(e["held"]["faces"].get<int64_t>(), 0) << file;
            EXPECT_GT(e["carried"]["meshes"].get<int64_t>(), 0) << file;
        }
        // The export may leave faces out but never adds some. This holds for the real files too,
        // which may have none at all.
        EXPECT_LE(e["carried"]["faces"].get<int64_t>(), e["held"]["faces"].get<int64_t>()) << file;
        outputs.push_back(output);
    }
    // A real file converts in the batch when a single export takes it (a few
    // of the smallest are empty or broken on purpose: refused both ways).
    int real_refused = 0;
    for (const std::string& file : real) {
        // The single export is the measure here, run by the plain tool without faults. Each run
        // overwrites single.glb, since only the exit code counts.
        const bool single =
            run(MODE13_SCENE_TOOL, "export " + sq(file) + " --out " + sq(folder.file("single.glb"))).code == 0;
        EXPECT_EQ(entries[file]["status"], single ? "converted" : "refused") << entries[file].dump();
        real_refused += single ? 0 : 1;
    }
    EXPECT_EQ(entries[in + "/pack/home.3ds"]["carried"]["frames"], entries[in + "/pack/home.3ds"]["held"]["frames"]);
    // A worker that hung or crashed must leave nothing under the final name, where it would pass
    // for a whole file.
    EXPECT_FALSE(fs::exists(out + "/in/deep/hang.glb"));
    EXPECT_FALSE(fs::exists(out + "/in/deep/er/crash.glb"));
    // One partial file is left of the two planted above, and no worker added another.
    EXPECT_EQ(partial_files(out), std::vector<std::string>{out + "/in/deep/hangover.glb.partAb3xYz"});
    const Validated v = validate(outputs, folder.file("validator.txt"));
    // Stops here with the first line of output, since counting lines makes sense only after a real
    // validation.
    ASSERT_NE(v.code, 2) << (v.lines.empty() ? "" : v.lines[0]);
    size_t checked = 0;
    // Each file has one line that starts at the margin; indented lines below it are details.
    // Counting the former shows that no output was passed over in silence.
    for (const std::string& line : v.lines) {
        if (line.empty() || line[0] == ' ') continue;
        ++checked;
        // The space after the second zero matters: it makes both leading counts exactly 0.
        EXPECT_EQ(line.rfind("0 0 ", 0), 0u) << line;
    }
    EXPECT_EQ(checked, outputs.size());
    EXPECT_EQ(v.code, 0);

    const Json& summary = report["summary"];
    EXPECT_EQ(summary["files"], entries.size());
    // bad.3ds is the one sure refusal. The three failures are the crash, the lack of memory and
    // the second file for dup.glb; the hang alone is timed out.
    EXPECT_EQ(summary["refused"], 1 + real_refused);
    EXPECT_EQ(summary["failed"], 3);
    EXPECT_EQ(summary["timed_out"], 1);
    // Off a terminal: a line per file, then the summary.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), static_cast<long>(entries.size() + 1)) << r.out;
    EXPECT_NE(r.out.find(std::to_string(1 + real_refused) + " refused, 3 failed, 1 timed out"), std::string::npos)
        << r.out;

    // Only good files: exit 0.
    const ToolRun good = run(MODE13_SCENE_TOOL, "export " + sq(in + "/pack") + " " + sq(pack + "/shade.3ds") +
                                                " --out-dir " + sq(folder.file("good")));
    EXPECT_EQ(good.code, 0) << good.out << good.err;
    // A folder given as input keeps its name below the output folder, while a file given directly
    // lands at the top of it.
    EXPECT_TRUE(fs::exists(folder.file("good/pack/home.glb")));
    EXPECT_TRUE(fs::exists(folder.file("good/shade.glb")));
}

// A box with half an edge of 5 centred on (x, 0, 0). The bits of a point's number choose its side:
// point 5 (binary 101) is at (x + 5, -5, 5), with u 1 and v 0. Without `mapped` the uvs stay
// empty, which is how a mesh has no mapping coordinates.
W3dsMesh mapped_box(const std::string& name, float x, bool mapped) {
    W3dsMesh m{};
    m.name = name;
    for (int i = 0; i < 8; ++i) {
        m.points.push_back({x + ((i & 1) ? 5.0f : -5.0f), (i & 2) ? 5.0f : -5.0f, (i & 4) ? 5.0f : -5.0f});
        if (mapped) m.uvs.push_back({(i & 1) ? 1.0f : 0.0f, (i & 2) ? 1.0f : 0.0f});
    }
    // Two triangles a side, wound so that their normals point outwards: for 0, 2, 1 the cross
    // product of the first two edges points to -z, away from the box.
    const uint16_t faces[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                                   {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    for (const auto& f : faces) m.faces.push_back({f[0], f[1], f[2], 7});
    return m;
}

// Four materials, one for each fate of a map: found under another case, absent from the folder,
// present but unreadable, and used only where no map can show. Held counts all four, carried the
// first alone, and the missing list the middle two.
TEST_F(BatchTest, TheReportNamesTheMapsTheGltfGoesWithout) {
    W3dsScene s{};
    const char* names[4][2] = {{"Found", "FOUND.PNG"}, {"Missing", "GONE.TGA"}, {"Broken", "broken.png"},
                               {"Unmapped", "found.png"}};
    for (const auto& n : names) {
        W3dsMaterial m{};
        m.name = n[0];
        m.diffuse[0] = m.diffuse[1] = m.diffuse[2] = 0.5f;
        m.texture.file = n[1];
        m.texture.u_scale = m.texture.v_scale = 1;
        s.materials.push_back(m);
    }
    // Three materials on the faces of a mapped box, the fourth on a box
    // without mapping coordinates, where no map shows and none is read.
    W3dsMesh a = mapped_box("A", 0, true), b = mapped_box("B", 20, false);
    // Each material gets two faces on a side of its own: k = 0 takes faces 0 and 1, k = 1 takes 4
    // and 5, k = 2 takes 8 and 9.
    for (int k = 0; k < 3; ++k) a.groups.push_back({names[k][0], {uint16_t(4 * k), uint16_t(4 * k + 1)}});
    b.groups.push_back({names[3][0], {0, 1, 2}});
    s.meshes = {a, b};
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(w3ds_write(s, &bytes, &error)) << error;
    const std::string in = folder.file("in");
    fs::create_directories(in);
    ASSERT_TRUE(write_bytes_file(in + "/maps.3ds", bytes));
    std::vector<uint8_t> pixels(4 * 4 * 3, 200), png;
    ASSERT_TRUE(export_png(pixels.data(), 4, 4, 3, &png));
    ASSERT_TRUE(write_bytes_file(in + "/found.png", png));
    // The start is still that of a PNG, so the file is found and opened, and the failure comes
    // only from reading the picture.
    png.resize(png.size() / 2);  // cut short
    ASSERT_TRUE(write_bytes_file(in + "/broken.png", png));

    const std::string report_path = folder.file("report.json");
    const ToolRun r = run(MODE13_SCENE_TOOL, "export " + sq(in + "/maps.3ds") + " --out-dir " + sq(folder.file("out")) +
                                                 " --report " + sq(report_path));
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    const Json report = Json::parse(read_text(report_path), nullptr, false);
    ASSERT_FALSE(report.is_discarded());
    const Json& e = report["files"][0];
    EXPECT_EQ(e["status"], "converted");
    EXPECT_EQ(e["held"]["maps"], 4);
    EXPECT_EQ(e["carried"]["maps"], 1);
    EXPECT_EQ(e["held"]["materials"], 4);
    // The fourth material is neither carried nor missing: its box has no coordinates, so 1 + 2
    // falls one short of the 4 held.
    ASSERT_EQ(e["maps_missing"].size(), 2u) << e.dump(1);
    EXPECT_EQ(e["maps_missing"][0]["material"], "Missing");
    EXPECT_EQ(e["maps_missing"][0]["map"], "GONE.TGA");
    EXPECT_EQ(e["maps_missing"][0]["reason"], "not found");
    EXPECT_EQ(e["maps_missing"][1]["material"], "Broken");
    EXPECT_EQ(e["maps_missing"][1]["map"], "broken.png");
    const std::string why = e["maps_missing"][1]["reason"].get<std::string>();
    // The wording of the reason is left open, but a damaged picture must not be reported like an
    // absent one.
    EXPECT_FALSE(why.empty() || why == "not found") << why;
}

// The run with one worker is compared file by file with single exports, the run with four against
// the outputs of the first. Equal bytes in both steps mean that neither batching nor the order in
// which workers finish leaks into a file.
TEST_F(BatchTest, OutputsAreTheBytesOfSingleExportsWhateverTheWorkers) {
    std::vector<std::string> inputs = {pack};
    // A group without files is left out, because the command refuses a folder that holds no scene.
    for (const RealFileGroup& group : real_3ds_groups())
        if (!group.files.empty()) inputs.push_back(group.source.folder);
    std::string arguments;
    for (const std::string& i : inputs) arguments += " " + sq(i);

    std::map<std::string, std::string> first;  // file -> output of the first run
    for (const char* jobs : {"1", "4"}) {
        // The report lies beside the output folder and not in it, so it cannot mix with the
        // converted files.
        const std::string out = folder.file(std::string("out") + jobs), report = out + ".json";
        const ToolRun r = run(MODE13_SCENE_TOOL, "export" + arguments + " --out-dir " + sq(out) + " --jobs " + jobs +
                                                 " --report " + sq(report));
        // Real files may be refused, which makes the exit code 1, so only an abnormal end is an
        // error here.
        EXPECT_NE(r.code, -1) << r.err;
        const Json parsed = Json::parse(read_text(report), nullptr, false);
        ASSERT_FALSE(parsed.is_discarded());
        size_t compared = 0;
        for (const Json& e : parsed["files"]) {
            const std::string file = e["file"].get<std::string>();
            if (e["status"] != "converted") {
                // A file a single export takes too is never lost in a batch.
                EXPECT_NE(run(MODE13_SCENE_TOOL, "export " + sq(file) + " --out " + sq(folder.file("x.glb")))
                              .code,
                          0)
                    << file << ": " << e.dump();
                continue;
            }
            const std::string output = e["output"].get<std::string>();
            // Only a file met in an earlier round has an entry, so the costly single exports run
            // once per file, during the first round.
            if (first.count(file)) {
                EXPECT_EQ(read_text(first[file]), read_text(output)) << file;
            } else {
                first[file] = output;
                const std::string single = folder.file("single.glb");
                const ToolRun s = run(MODE13_SCENE_TOOL, "export " + sq(file) + " --out " + sq(single));
                ASSERT_EQ(s.code, 0) << file << ": " << s.err;
                EXPECT_EQ(read_text(single), read_text(output)) << file;
            }
            ++compared;
        }
        // The three scenes of the pack alone give 3, so the test cannot pass without having
        // compared something, even where no real files are present.
        EXPECT_GT(compared, 2u);
        std::printf("--jobs %s: %zu outputs compared\n", jobs, compared);
    }

    // .gltf: the document, its .bin and its images beside it, as a single
    // export writes them.
    const ToolRun r = run(MODE13_SCENE_TOOL, "export " + sq(pack) + " --gltf --out-dir " + sq(folder.file("g")));
    EXPECT_EQ(r.code, 0) << r.err;
    // The folder has to exist before --out names a file in it. The single export also uses the
    // name home, because a .gltf names its .bin and the two documents would differ otherwise.
    fs::create_directories(folder.file("single"));
    const ToolRun s = run(MODE13_SCENE_TOOL, "export " + sq(pack + "/home.3ds") + " --out " +
                                             sq(folder.file("single/home.gltf")));
    ASSERT_EQ(s.code, 0) << s.err;
    for (const char* name : {"home.gltf", "home.bin"})
        EXPECT_EQ(read_text(folder.file(std::string("g/pack/") + name)), read_text(folder.file(std::string("single/") + name)))
            << name;
}

// ---------------------------------------------------------------------------
// A pseudo-terminal

struct Terminal {
    // A child process on a pseudo-terminal. The output grows over several calls of read_terminal
    // and holds standard output and error together, as a terminal shows them; finish reaps the
    // child and closes the master side.
    pid_t pid = -1;
    int master = -1;
    std::string output;
};

// Starts the tool with a terminal of 100 columns as its standard streams, so that it takes the
// path with the progress line. The first argument must be the tool's full path: execv does not
// search PATH.
Terminal launch(const std::vector<std::string>& arguments, const std::string& faults) {
    Terminal t;
    winsize size{};
    size.ws_col = 100;
    size.ws_row = 30;
    // The child also gets the new terminal as its controlling terminal. From here on two processes
    // run, told apart by the pid of 0.
    t.pid = forkpty(&t.master, nullptr, nullptr, &size);
    if (t.pid == 0) {
        // Ignored signals stay ignored across exec. Set back to their defaults, Ctrl-C works even
        // when the test runner itself was started with SIGINT ignored.
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        // Set after the fork, so the test's own environment stays as it was.
        if (!faults.empty()) setenv("MODE13_BATCH_FAULTS", faults.c_str(), 1);
        std::vector<char*> argv;
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when exec fails. _exit skips the exit handlers and buffered output copied
        // from the test process, and 127 comes back through finish.
        _exit(127);
    }
    return t;
}

// Reads until the terminal closes or `done` says so; a generous limit only
// stops a hung tool.
template <typename Done>
void read_terminal(Terminal* t, Done done) {
    // The limit counts rounds, not time: 60000 / 20 gives 3000 rounds, each waiting up to 20 ms,
    // and a round that reads something counts the same.
    for (int waited = 0; waited < 60000; waited += 20) {
        if (done(t->output)) return;
        pollfd p{t->master, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        char chunk[4096];
        const ssize_t n = read(t->master, chunk, sizeof chunk);
        // On Linux, reading the master fails with EIO once the child's side is closed; that ends
        // the loop like an end of file. Only an interrupted read is tried again.
        if (n > 0) t->output.append(chunk, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR) return;
    }
}

// Reads to the end before waiting, since a child blocked on a full terminal buffer would never
// exit. Returns the exit code, or -1 when a signal ended the child.
int finish(Terminal* t) {
    read_terminal(t, [](const std::string&) { return false; });
    int status = 0;
    waitpid(t->pid, &status, 0);
    close(t->master);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(BatchTest, OnATerminalOneLineUpdatesInPlaceAndEndsWithTheSummary) {
    const std::string in = folder.file("in");
    for (int i = 0; i < 4; ++i) copy(pack + "/temp.3ds", in + "/t" + std::to_string(i) + ".3ds");
    copy(pack + "/home.3ds", in + "/slow.3ds");  // the largest: handed out first, held for 1 s
    Terminal t = launch({MODE13_SCENE_FAULTS_TOOL, "export", in, "--out-dir", folder.file("out"), "--jobs", "1",
                         "--timeout", "1"},
                        "hang=slow.3ds");
    const int code = finish(&t);
    EXPECT_EQ(code, 1) << t.output;
    const std::string& o = t.output;

    // The line is rewritten in place: each state begins with a carriage
    // return and clears the rest of the line; the count goes up to the end.
    std::vector<std::string> states;
    // Cuts the output at carriage returns, each piece running to the next return or newline. The
    // return of the final "\r\n" gives an empty piece, which is dropped, so the last state is the
    // summary.
    for (size_t at = o.find('\r'); at != std::string::npos; at = o.find('\r', at + 1)) {
        const size_t end = o.find_first_of("\r\n", at + 1);
        const std::string state = o.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
        if (!state.empty()) states.push_back(state);
    }
    // From "3/5 done, ..." the slash is at 1 and the first three characters, "3/5", are kept. A
    // set is enough, since a state may be drawn many times over. The cut takes one digit after the
    // slash, which fits five files.
    std::set<std::string> counts;
    for (const std::string& s : states) {
        const size_t slash = s.find('/');
        if (slash != std::string::npos && s.find(" done, ") != std::string::npos) counts.insert(s.substr(0, slash + 2));
    }
    EXPECT_TRUE(counts.count("0/5")) << o;
    EXPECT_TRUE(counts.count("1/5")) << o;
    EXPECT_TRUE(counts.count("4/5")) << o;
    EXPECT_NE(o.find("slow.3ds"), std::string::npos) << "the file at hand is shown: " << o;
    EXPECT_NE(o.find("1 failed"), std::string::npos) << o;
    EXPECT_NE(o.find(" left"), std::string::npos) << "the time left is shown: " << o;
    // No line of its own for a file: only the summary ends a line.
    EXPECT_EQ(o.find("[1/5]"), std::string::npos) << o;
    ASSERT_FALSE(states.empty());
    // The summary clears what the longer progress line left before it writes over it.
    EXPECT_EQ(states.back().rfind("\x1b[K5 files in ", 0), 0u) << states.back();
    EXPECT_NE(states.back().find("4 converted, 0 refused, 0 failed, 1 timed out"), std::string::npos)
        << states.back();
    EXPECT_EQ(o.substr(o.size() - 2), "\r\n");
    EXPECT_EQ(std::count(o.begin(), o.end(), '\n'), 1) << o;
}

// Two files hang without a short time limit, so the run can end early only through the signal.
// What was whole by then must stay, and the two at hand must be reported as stopped.
TEST_F(BatchTest, CtrlCStopsTheWorkersKeepsWhatIsWholeAndLeavesNoPart) {
    const std::string in = folder.file("in");
    copy(pack + "/home.3ds", in + "/hang1.3ds");
    copy(pack + "/home.3ds", in + "/hang2.3ds");
    for (int i = 0; i < 3; ++i) copy(pack + "/shade.3ds", in + "/s" + std::to_string(i) + ".3ds");
    const std::string out = folder.file("out"), report_path = folder.file("report.json");
    Terminal t = launch({MODE13_SCENE_FAULTS_TOOL, "export", in, "--out-dir", out, "--jobs", "3", "--report",
                         report_path},
                        "hang=hang1.3ds,hang=hang2.3ds");
    // The two hangs hold two workers; the third converts the rest.
    read_terminal(&t, [&](const std::string& o) { return o.find("3/5 done") != std::string::npos; });
    // The signal may come only after the three quick files are done; sent sooner, the counts below
    // would depend on timing.
    ASSERT_NE(t.output.find("3/5 done"), std::string::npos) << t.output;
    // The signal goes to the batch process alone and not, as a key press would, to the whole
    // foreground group. The workers therefore end only if the batch stops them itself.
    kill(t.pid, SIGINT);
    const int code = finish(&t);
    // 128 plus the number of SIGINT, 2. finish gives this only for a normal exit, so the batch
    // must have caught the signal and ended in order.
    EXPECT_EQ(code, 130) << t.output;
    EXPECT_NE(t.output.find("3 converted, 0 refused, 0 failed, 0 timed out, 2 stopped"), std::string::npos)
        << t.output;
    // The whole temporary folder is searched, not just the outputs.
    EXPECT_EQ(partial_files(folder.path), std::vector<std::string>{});
    for (int i = 0; i < 3; ++i) {
        Gltf g;
        std::string error;
        EXPECT_TRUE(gltf_read(out + "/in/s" + std::to_string(i) + ".glb", &g, &error)) << error;
    }
    EXPECT_FALSE(fs::exists(out + "/in/hang1.glb"));
    const Json report = Json::parse(read_text(report_path), nullptr, false);
    ASSERT_FALSE(report.is_discarded());
    std::map<std::string, Json> entries = entries_of(report);
    EXPECT_EQ(entries[in + "/hang1.3ds"]["status"], "stopped");
    EXPECT_EQ(entries[in + "/s0.3ds"]["status"], "converted");
    // No worker outlives the batch: no process runs with the batch's command line.
    std::string command_line;
    // /proc gives a command line with a zero byte after each argument, so the pieces are joined
    // the same way. The input folder is this test's own, which keeps other runs of the tool from
    // matching.
    for (const std::string& a : {std::string(MODE13_SCENE_FAULTS_TOOL), std::string("export"), in}) command_line += a + '\0';
    std::error_code ec;
    for (auto it = fs::directory_iterator("/proc", ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        // An entry that is no process has no cmdline and reads as "", which does not match; the
        // same goes for a process that ends during the walk.
        const std::string cmdline = read_text(it->path().string() + "/cmdline");
        EXPECT_NE(cmdline.rfind(command_line, 0), 0u) << "a worker still runs: " << it->path();
    }
}

// ---------------------------------------------------------------------------
// The command line

TEST_F(BatchTest, UsageErrorsSayWhatIsWrongOnOneLine) {
    // The output folder is named here but never created: the last check uses it to show that bad
    // arguments are refused before anything is written.
    const std::string file = sq(pack + "/temp.3ds"), dir = sq(folder.file("o"));
    struct Case {
        std::string arguments, message;
    };
    // Each message is a fragment that the one line on standard error has to contain, enough to
    // point at the faulty option.
    const std::vector<Case> cases = {
        {"export " + file + " --out-dir " + dir + " --jobs 0", "--jobs"},
        {"export " + file + " --out-dir " + dir + " --jobs x", "--jobs"},
        {"export " + file + " --out-dir " + dir + " --timeout 0", "--timeout"},
        {"export " + file + " --out-dir " + dir + " --timeout", "--timeout"},
        {"export " + file + " --out-dir", "--out-dir needs"},
        {"export " + file + " --out-dir " + dir + " --out " + sq(folder.file("a.glb")), "not both"},
        {"export --out-dir " + dir, "no scene file or folder"},
        {"export " + sq(folder.file("missing")) + " --out-dir " + dir, "no such file or folder"},
        {"export " + sq(folder.file("empty")) + " --out-dir " + dir, "no .3ds or .scb"},
        {"export " + file + " --out-dir " + dir + " --texture 1=a.raw", "--texture"},
        {"export " + file + " --out " + sq(folder.file("a.glb")) + " --jobs 2", "--out-dir"},
        {"export " + file + " " + file + " --out " + sq(folder.file("a.glb")), "--out-dir"},
        {"export " + file + " --out-dir " + dir + " --frobnicate", "unknown option --frobnicate"},
    };
    // An existing folder without scenes has to be told apart from the path "missing", which does
    // not exist at all.
    fs::create_directories(folder.file("empty"));
    for (const Case& c : cases) {
        const ToolRun r = run(MODE13_SCENE_TOOL, c.arguments);
        EXPECT_EQ(r.code, 1) << c.arguments;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.arguments << ": " << r.err;
        // One newline in all: no usage text follows the message.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.err.rfind("mode13-scene: ", 0), 0u) << r.err;
    }
    EXPECT_FALSE(fs::exists(folder.file("o")));
}

TEST_F(BatchTest, EveryCommandAnswersHelpWithItsOwnUsage) {
    for (const char* command : {"info", "dump", "render", "play", "export"}) {
        const ToolRun r = run(MODE13_SCENE_TOOL, std::string(command) + " --help");
        EXPECT_EQ(r.code, 0) << command << ": " << r.err;
        EXPECT_EQ(r.err, "") << command;
        // The space after the command's name makes the match exact. Help goes to standard output
        // with code 0, unlike the usage errors.
        EXPECT_EQ(r.out.rfind("usage:\n  mode13-scene " + std::string(command) + " ", 0), 0u) << r.out;
        // Its own usage, not every command's.
        for (const char* other : {"info", "dump", "render", "play", "export"}) {
            if (std::string(other) == command) continue;
            EXPECT_EQ(r.out.find(std::string("mode13-scene ") + other + " "), std::string::npos) << r.out;
        }
    }
    // export has two forms, one file or a whole folder, and its help has to show both.
    const ToolRun e = run(MODE13_SCENE_TOOL, "export --help");
    EXPECT_NE(e.out.find("--out-dir DIR"), std::string::npos) << e.out;
    EXPECT_NE(e.out.find("--out OUT.glb"), std::string::npos) << e.out;
}

}  // namespace
