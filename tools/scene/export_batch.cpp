// The batch export: a plan of files and their outputs, worker processes
// that convert one file at a time and send back its report entry, and the
// parent that hands out files, watches the time, replaces dead workers,
// shows progress and writes the report.
//
// A worker is a fork of the tool made before anything is loaded, so it
// starts with the engine untouched; it reads file numbers from one pipe and
// writes each entry (JSON, preceded by its length) to another. The parent
// learns of a crash from the end of that pipe and the worker's wait status.
#include "tools/scene/export_batch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <new>
#include <system_error>

#include <nlohmann/json.hpp>

#include "tools/scene/batch_faults.h"
#include "tools/scene/scene_tool.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Sanitizer runtimes reserve far more address space than any limit a worker
// could live with.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLimitMemory = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kLimitMemory = false;
#else
constexpr bool kLimitMemory = true;
#endif
#else
constexpr bool kLimitMemory = true;
#endif

double now_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// ---------------------------------------------------------------------------
// The plan

struct BatchFile {
    std::string file;    // as found: the IN it came from joined with its place below
    std::string output;  // DIR/RELATIVE/NAME.glb
    uintmax_t size = 0;  // bytes, for the time left
    std::string clash;   // the earlier file whose output this one would take
};

bool is_scene_name(const fs::path& path) {
    const std::string ext = lower(path.extension().string());
    return ext == ".3ds" || ext == ".scb";
}

// Every file the inputs name, in order; false with a message for an input
// that is neither a file nor a folder.
bool plan_files(const BatchSettings& settings, std::vector<BatchFile>* out, std::string* error) {
    const std::string ext = settings.gltf ? ".gltf" : ".glb";
    const fs::path dir(settings.out_dir);
    std::map<std::string, size_t> seen_files, seen_outputs;
    auto add = [&](const fs::path& file, const fs::path& relative) {
        std::error_code ec;
        const fs::path canonical = fs::weakly_canonical(file, ec);
        const std::string key = ec ? file.string() : canonical.string();
        if (seen_files.count(key)) return;  // named twice: converted once
        seen_files[key] = out->size();
        BatchFile f;
        f.file = file.string();
        fs::path name = relative;
        name.replace_extension(ext);
        f.output = (dir / name).lexically_normal().string();
        f.size = fs::file_size(file, ec);
        if (ec) f.size = 0;
        const auto taken = seen_outputs.find(f.output);
        if (taken != seen_outputs.end()) f.clash = (*out)[taken->second].file;
        else seen_outputs[f.output] = out->size();
        out->push_back(f);
    };
    for (const std::string& input : settings.inputs) {
        std::error_code ec;
        const fs::path in(input);
        if (fs::is_directory(in, ec)) {
            std::vector<fs::path> found;
            for (auto it = fs::recursive_directory_iterator(in, fs::directory_options::skip_permission_denied, ec);
                 !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
                std::error_code type_ec;
                if (it->is_regular_file(type_ec) && is_scene_name(it->path())) found.push_back(it->path());
            }
            std::sort(found.begin(), found.end());
            // The folder keeps its own name below DIR, as a copy of it would
            // ("models" gives DIR/models/...; "." gives DIR/...), so that
            // folders from different places do not mix.
            std::string trimmed = input;
            while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
            fs::path base = fs::path(trimmed).filename();
            if (base == "." || base == ".." || base == "/") base.clear();
            for (const fs::path& file : found) add(file, base / file.lexically_relative(in));
        } else if (fs::is_regular_file(in, ec)) {
            add(in, in.filename());
        } else {
            *error = input + ": no such file or folder";
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// A worker's side

bool write_all(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool read_all(int fd, void* data, size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

Json counts_json(const GltfCounts& c) {
    return {{"meshes", c.meshes}, {"faces", c.faces},         {"cameras", c.cameras}, {"lights", c.lights},
            {"materials", c.materials}, {"maps", c.maps}, {"frames", c.frames}};
}

// The entry of one file, converted here. Everything but the time taken,
// which the parent measures.
Json convert_one(const BatchFile& f, const BatchSettings& settings) {
    Json entry = {{"file", f.file},         {"status", "failed"}, {"reason", ""},
                  {"notes", Json::array()}, {"held", nullptr},    {"carried", nullptr},
                  {"maps_missing", Json::array()}, {"output", nullptr}, {"bytes", 0}};
    if (!f.clash.empty()) {
        entry["reason"] = "its output " + f.output + " is also that of " + f.clash;
        return entry;
    }
    ToolScene loaded = {};
    tool_load_scene(f.file.c_str(), gltf_engine_flags(), &loaded);
    for (const std::string& line : tool_load_notes(loaded.scene)) entry["notes"].push_back(line);
    const SceneError load = loaded.world != SCN_OK ? loaded.world : loaded.motion;
    if (load != SCN_OK) {
        // What the tools add when a file holds no faces says nothing of one
        // the engine refused.
        if (!entry["notes"].empty() && entry["notes"].back() == "the file holds nothing to draw (no faces)")
            entry["notes"].erase(entry["notes"].size() - 1);
        tool_release_scene(&loaded);
        entry["status"] = "refused";
        entry["reason"] = scn_error_text(load);
        return entry;
    }
    GltfCounts held;
    gltf_count_scene(loaded.scene, &held);
    entry["held"] = counts_json(held);
    std::string error;
    GltfDocument* document = gltf_build(loaded.scene, f.file, settings.options, &error);
    if (document) {
        GltfCounts carried;
        gltf_count_document(document, &carried);
        entry["carried"] = counts_json(carried);
        for (const GltfMapProblem& p : gltf_map_problems(loaded.scene, f.file, document))
            entry["maps_missing"].push_back({{"material", p.material}, {"map", p.map}, {"reason", p.reason}});
    }
    tool_release_scene(&loaded);
    if (!document) {
        entry["reason"] = error;
        return entry;
    }
    std::error_code ec;
    const fs::path folder = fs::path(f.output).parent_path();
    if (!folder.empty()) fs::create_directories(folder, ec);
    const bool written = gltf_write_file(document, f.output, &error);
    gltf_free(document);
    if (!written) {
        entry["reason"] = error;
        return entry;
    }
    entry["status"] = "converted";
    entry["output"] = f.output;
    const uintmax_t bytes = fs::file_size(f.output, ec);
    entry["bytes"] = ec ? 0 : bytes;
    return entry;
}

// A worker's life: file numbers in, entries out, until the parent closes
// the pipe. Never returns.
[[noreturn]] void worker_main(int job_fd, int result_fd, const std::vector<BatchFile>& files,
                              const BatchSettings& settings, pid_t parent) {
    // Ctrl-C is the parent's to handle: it stops the workers itself. A
    // parent that dies without doing so takes its workers with it.
    signal(SIGINT, SIG_IGN);
    signal(SIGTERM, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);
    if (kLimitMemory) {
        rlimit limit{static_cast<rlim_t>(BATCH_MEMORY_LIMIT), static_cast<rlim_t>(BATCH_MEMORY_LIMIT)};
        setrlimit(RLIMIT_AS, &limit);
    }
    uint32_t index = 0;
    while (read_all(job_fd, &index, sizeof index)) {
        if (index >= files.size()) _exit(2);
        const BatchFile& f = files[index];
        Json entry;
        bool spoilt = false;  // what was loaded is left half done: the worker goes after this file
        try {
            batch_fault_before(f.file);
            entry = convert_one(f, settings);
        } catch (const std::bad_alloc&) {
            spoilt = true;
            entry = {{"file", f.file}, {"status", "failed"},
                     {"reason", "out of memory (a worker may use " +
                                    std::to_string(BATCH_MEMORY_LIMIT >> 20) + " MB)"}};
        } catch (const std::exception& e) {
            spoilt = true;
            entry = {{"file", f.file}, {"status", "failed"}, {"reason", e.what()}};
        }
        // The parent hands this worker nothing more: it replaces it.
        if (spoilt) entry["ending"] = true;
        const std::string text = entry.dump(-1, ' ', false, Json::error_handler_t::replace);
        const uint32_t length = static_cast<uint32_t>(text.size());
        if (!write_all(result_fd, &length, sizeof length) || !write_all(result_fd, text.data(), text.size()))
            _exit(3);
        if (spoilt) _exit(0);
    }
    _exit(0);
}

// ---------------------------------------------------------------------------
// The parent's side

struct Worker {
    pid_t pid = -1;
    int job_fd = -1;
    int result_fd = -1;
    int current = -1;  // the file at hand, -1 when idle
    double started = 0;
    std::string buffer;
};

volatile sig_atomic_t g_interrupted = 0;
int g_wake_fd = -1;  // the write end of a pipe that wakes the poll on Ctrl-C

void on_interrupt(int sig) {
    g_interrupted = sig;
    if (g_wake_fd >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(g_wake_fd, &byte, 1);
    }
}

int default_jobs() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

// Removes what a stopped worker had begun of `output`: the writer's
// temporaries, "NAME.glb.partXXXXXX" and, for a .gltf, its .bin and images.
void remove_temporaries(const std::string& output) {
    const fs::path out(output);
    const fs::path folder = out.parent_path().empty() ? fs::path(".") : out.parent_path();
    const std::string stem = out.stem().string();
    std::error_code ec;
    std::vector<fs::path> doomed;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const size_t part = name.rfind(".part");
        if (name.compare(0, stem.size(), stem) != 0 || name.size() <= stem.size() ||
            (name[stem.size()] != '.' && name[stem.size()] != '_') || part == std::string::npos ||
            name.size() != part + 11)
            continue;
        doomed.push_back(it->path());
    }
    for (const fs::path& p : doomed) fs::remove(p, ec);
}

std::string signal_text(int sig) {
    const char* abbrev = sigabbrev_np(sig);
    const char* description = strsignal(sig);
    std::string text = abbrev ? std::string("SIG") + abbrev : "signal " + std::to_string(sig);
    if (description) text += std::string(", ") + description;
    return text;
}

std::string clock_text(double seconds) {
    const long s = static_cast<long>(std::lround(std::max(0.0, seconds)));
    char text[32];
    if (s >= 3600) std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

struct Batch {
    const BatchSettings& settings;
    std::vector<BatchFile> files;
    std::vector<Json> entries;  // null until the file's result is in
    std::vector<size_t> queue;  // files still to hand out, largest last
    std::vector<Worker> workers;
    size_t done = 0;
    size_t not_converted = 0;
    uintmax_t bytes_total = 0, bytes_done = 0;
    double started = 0;
    bool terminal = false;
    std::string shown;  // the progress line on the terminal now

    explicit Batch(const BatchSettings& s) : settings(s) {}

    bool spawn(Worker* w);
    void reap(Worker* w, const std::string& status, const std::string& reason);
    void record(size_t index, Json entry, double seconds);
    void progress();
    void line_for(size_t index);
    void clear_line();
    int run();
};

bool Batch::spawn(Worker* w) {
    int jobs[2], results[2];
    if (pipe2(jobs, O_CLOEXEC) != 0) return false;
    if (pipe2(results, O_CLOEXEC) != 0) {
        close(jobs[0]);
        close(jobs[1]);
        return false;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        for (int fd : {jobs[0], jobs[1], results[0], results[1]}) close(fd);
        return false;
    }
    if (pid == 0) {
        // Only its own two ends stay open, so that every other worker's pipe
        // ends when that worker does.
        for (const Worker& other : workers) {
            if (other.job_fd >= 0) close(other.job_fd);
            if (other.result_fd >= 0) close(other.result_fd);
        }
        close(jobs[1]);
        close(results[0]);
        if (g_wake_fd >= 0) close(g_wake_fd);
        worker_main(jobs[0], results[1], files, settings, parent);
    }
    close(jobs[0]);
    close(results[1]);
    w->pid = pid;
    w->job_fd = jobs[1];
    w->result_fd = results[0];
    w->current = -1;
    w->buffer.clear();
    return true;
}

// Ends a worker (killing it when it still runs) and settles the file it
// had at hand with `status` and `reason`; a reason of "" asks the wait
// status what happened.
void Batch::reap(Worker* w, const std::string& status, const std::string& reason) {
    if (w->pid > 0) {
        kill(w->pid, SIGKILL);
        int wait_status = 0;
        while (waitpid(w->pid, &wait_status, 0) < 0 && errno == EINTR) {
        }
        if (w->current >= 0) {
            std::string why = reason;
            if (why.empty()) {
                if (WIFSIGNALED(wait_status))
                    why = "the worker crashed (" + signal_text(WTERMSIG(wait_status)) + ")";
                else if (WIFEXITED(wait_status))
                    why = "the worker ended with exit code " + std::to_string(WEXITSTATUS(wait_status));
                else
                    why = "the worker ended";
            }
            const size_t index = static_cast<size_t>(w->current);
            w->current = -1;
            w->pid = -1;
            remove_temporaries(files[index].output);
            Json entry = {{"file", files[index].file}, {"status", status}, {"reason", why}};
            if (WIFSIGNALED(wait_status) && reason.empty()) entry["signal"] = signal_text(WTERMSIG(wait_status));
            record(index, entry, now_seconds() - w->started);
        }
    }
    if (w->job_fd >= 0) close(w->job_fd);
    if (w->result_fd >= 0) close(w->result_fd);
    *w = Worker{};
}

void Batch::record(size_t index, Json entry, double seconds) {
    // Every entry carries every field, whatever ended it.
    Json full = {{"file", files[index].file},    {"status", "failed"},   {"reason", ""}, {"signal", nullptr},
                 {"notes", Json::array()},       {"held", nullptr},      {"carried", nullptr},
                 {"maps_missing", Json::array()}, {"output", nullptr},   {"bytes", 0}};
    for (auto& [key, value] : entry.items()) full[key] = value;
    full["seconds"] = std::round(seconds * 1000.0) / 1000.0;
    entries[index] = std::move(full);
    done += 1;
    bytes_done += files[index].size;
    if (entries[index]["status"] != "converted") not_converted += 1;
    line_for(index);
    progress();
}

void Batch::clear_line() {
    if (!terminal) return;
    std::fputs("\r\x1b[K", stdout);
    shown.clear();
}

// The line of one file: always off a terminal, on one with --verbose.
void Batch::line_for(size_t index) {
    if (terminal && !settings.verbose) return;
    const Json& e = entries[index];
    const std::string status = e["status"].get<std::string>();
    clear_line();
    std::printf("[%zu/%zu] %s %s", done, files.size(), status.c_str(), files[index].file.c_str());
    if (status == "converted")
        std::printf(" -> %s (%llu bytes, %.2f s)\n", e["output"].get<std::string>().c_str(),
                    static_cast<unsigned long long>(e["bytes"].get<uintmax_t>()), e["seconds"].get<double>());
    else
        std::printf(": %s\n", e["reason"].get<std::string>().c_str());
    if (settings.verbose) {
        for (const Json& note : e["notes"]) std::printf("  note: %s\n", note.get<std::string>().c_str());
        for (const Json& m : e["maps_missing"])
            std::printf("  map: material \"%s\": %s: %s\n", m["material"].get<std::string>().c_str(),
                        m["map"].get<std::string>().c_str(), m["reason"].get<std::string>().c_str());
    }
    std::fflush(stdout);
}

// The progress line, rewritten in place on a terminal.
void Batch::progress() {
    if (!terminal) return;
    const double elapsed = now_seconds() - started;
    std::string left = "";
    if (bytes_done > 0 && done < files.size()) {
        const double rate = elapsed / static_cast<double>(bytes_done);
        left = ", " + clock_text(rate * static_cast<double>(bytes_total - bytes_done)) + " left";
    } else if (done > 0 && done < files.size()) {
        left = ", " + clock_text(elapsed / done * static_cast<double>(files.size() - done)) + " left";
    }
    // The file at hand: the one started last of those still running.
    std::string at;
    double latest = -1;
    for (const Worker& w : workers) {
        if (w.pid < 0 || w.current < 0 || w.started < latest) continue;
        latest = w.started;
        at = fs::path(files[static_cast<size_t>(w.current)].file).filename().string();
    }
    std::string text = std::to_string(done) + "/" + std::to_string(files.size()) + " done, " +
                       std::to_string(not_converted) + " failed" + left;
    if (!at.empty()) text += ": " + at;
    winsize size{};
    size_t width = 80;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) width = size.ws_col;
    // One column short of the width, so that the terminal never wraps.
    if (text.size() >= width) text.resize(width > 1 ? width - 1 : 0);
    if (text == shown) return;
    shown = text;
    std::printf("\r%s\x1b[K", text.c_str());
    std::fflush(stdout);
}

bool write_report(const std::string& path, const Json& report, std::string* error) {
    const std::string text = report.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
    std::string temp = path + ".partXXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back(0);
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        *error = path + ": cannot write (" + std::strerror(errno) + ")";
        return false;
    }
    const bool ok = write_all(fd, text.data(), text.size());
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    if (!ok || close(fd) != 0 || std::rename(name.data(), path.c_str()) != 0) {
        *error = path + ": cannot write (" + std::strerror(errno) + ")";
        std::remove(name.data());
        return false;
    }
    return true;
}

int Batch::run() {
    std::string error;
    if (!plan_files(settings, &files, &error)) return tool_fail(error);
    if (files.empty()) return tool_fail("no .3ds or .scb files in what was given");
    std::error_code ec;
    fs::create_directories(settings.out_dir, ec);
    if (!fs::is_directory(settings.out_dir, ec)) return tool_fail(settings.out_dir + ": cannot make the folder");

    entries.assign(files.size(), Json());
    for (size_t i = 0; i < files.size(); ++i) {
        queue.push_back(i);
        bytes_total += files[i].size;
    }
    // The largest files first (handed out from the back), so that a long one
    // does not start last.
    std::stable_sort(queue.begin(), queue.end(), [&](size_t a, size_t b) { return files[a].size < files[b].size; });
    terminal = isatty(STDOUT_FILENO) == 1;
    const int jobs = std::max(1, std::min<int>(settings.jobs > 0 ? settings.jobs : default_jobs(),
                                               static_cast<int>(files.size())));

    int wake[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return tool_fail("cannot start the workers");
    g_wake_fd = wake[1];
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    struct sigaction old_int {}, old_term {}, old_hup {}, old_pipe {};
    sigaction(SIGINT, &action, &old_int);
    sigaction(SIGTERM, &action, &old_term);
    sigaction(SIGHUP, &action, &old_hup);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old_pipe);

    started = now_seconds();
    workers.resize(static_cast<size_t>(jobs));
    bool failed_start = false;
    int lost_workers = 0;
    for (Worker& w : workers)
        if (!spawn(&w)) failed_start = true;
    progress();

    while (done < files.size() && !g_interrupted && !failed_start) {
        // Hand out work.
        for (Worker& w : workers) {
            if (w.pid < 0 && !queue.empty() && !spawn(&w)) {
                failed_start = true;
                break;
            }
            if (w.pid < 0 || w.current >= 0 || queue.empty()) continue;
            const uint32_t index = static_cast<uint32_t>(queue.back());
            queue.pop_back();
            w.current = static_cast<int>(index);
            w.started = now_seconds();
            if (!write_all(w.job_fd, &index, sizeof index)) {
                // The worker was gone before it took the file: the file goes
                // to the next one. Workers that cannot even start end the batch.
                queue.push_back(index);
                w.current = -1;
                reap(&w, "", "");
                if (++lost_workers > 64) failed_start = true;
            }
        }
        progress();
        // Wait for a result, a death, a deadline or Ctrl-C.
        double wait = terminal ? 0.25 : 1.0;
        for (const Worker& w : workers)
            if (w.current >= 0) wait = std::min(wait, w.started + settings.timeout - now_seconds());
        std::vector<pollfd> polls;
        std::vector<Worker*> polled;
        polls.push_back({wake[0], POLLIN, 0});
        for (Worker& w : workers) {
            if (w.pid < 0) continue;
            polls.push_back({w.result_fd, POLLIN, 0});
            polled.push_back(&w);
        }
        const int ms = static_cast<int>(std::ceil(std::max(0.0, wait) * 1000.0));
        if (poll(polls.data(), polls.size(), ms) < 0 && errno != EINTR) break;
        for (size_t k = 0; k < polled.size(); ++k) {
            Worker* w = polled[k];
            if (!(polls[k + 1].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char chunk[65536];
            const ssize_t n = ::read(w->result_fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                reap(w, "failed", "");
                continue;
            }
            w->buffer.append(chunk, static_cast<size_t>(n));
            while (w->buffer.size() >= 4) {
                uint32_t length = 0;
                std::memcpy(&length, w->buffer.data(), 4);
                if (w->buffer.size() < 4 + static_cast<size_t>(length)) break;
                Json entry = Json::parse(w->buffer.begin() + 4, w->buffer.begin() + 4 + length, nullptr, false);
                w->buffer.erase(0, 4 + static_cast<size_t>(length));
                if (w->current < 0) continue;
                if (entry.is_discarded()) entry = {{"status", "failed"}, {"reason", "the worker sent no report"}};
                const size_t index = static_cast<size_t>(w->current);
                w->current = -1;
                const bool ending = entry.contains("ending");
                entry.erase("ending");
                record(index, std::move(entry), now_seconds() - w->started);
                if (ending) {
                    reap(w, "", "");
                    break;
                }
            }
        }
        // Files past their time: the worker goes.
        const double t = now_seconds();
        for (Worker& w : workers) {
            if (w.pid < 0 || w.current < 0 || t - w.started < settings.timeout) continue;
            char limit[64];
            std::snprintf(limit, sizeof limit, "took longer than %g s", settings.timeout);
            reap(&w, "timed out", limit);
        }
    }

    const int stopped_by = g_interrupted;
    const bool interrupted = stopped_by != 0;
    // What the workers still had at hand is settled below with the files
    // that never ran; what they had begun of it goes.
    for (Worker& w : workers) {
        const int index = w.current;
        w.current = -1;
        reap(&w, "", "");
        if (index >= 0) remove_temporaries(files[static_cast<size_t>(index)].output);
    }
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGTERM, &old_term, nullptr);
    sigaction(SIGHUP, &old_hup, nullptr);
    sigaction(SIGPIPE, &old_pipe, nullptr);
    g_wake_fd = -1;
    close(wake[0]);
    close(wake[1]);

    size_t counts[5] = {0, 0, 0, 0, 0};  // converted, refused, failed, timed out, stopped
    const char* names[5] = {"converted", "refused", "failed", "timed out", "stopped"};
    for (size_t i = 0; i < files.size(); ++i) {
        if (entries[i].is_null()) {
            entries[i] = {{"file", files[i].file}, {"status", "stopped"},
                          {"reason", interrupted ? "the batch was stopped" : "the workers could not start"},
                          {"signal", nullptr},
                          {"notes", Json::array()},        {"held", nullptr},   {"carried", nullptr},
                          {"maps_missing", Json::array()}, {"output", nullptr}, {"bytes", 0}, {"seconds", 0}};
        }
        const std::string status = entries[i]["status"].get<std::string>();
        for (int k = 0; k < 5; ++k)
            if (status == names[k]) counts[k] += 1;
    }
    const double seconds = now_seconds() - started;

    std::string report_error;
    bool report_ok = true;
    if (!settings.report.empty()) {
        Json report = {{"files", Json::array()},
                       {"summary",
                        {{"files", files.size()},
                         {"converted", counts[0]},
                         {"refused", counts[1]},
                         {"failed", counts[2]},
                         {"timed_out", counts[3]},
                         {"stopped", counts[4]},
                         {"jobs", jobs},
                         {"seconds", std::round(seconds * 1000.0) / 1000.0}}}};
        for (Json& e : entries) report["files"].push_back(std::move(e));
        report_ok = write_report(settings.report, report, &report_error);
    }

    clear_line();
    std::string summary = std::to_string(files.size()) + " files in " + clock_text(seconds) + ": ";
    for (int k = 0; k < 5; ++k) {
        if (k == 4 && counts[4] == 0) continue;
        summary += (k > 0 ? ", " : "") + std::to_string(counts[k]) + " " + names[k];
    }
    if (!settings.report.empty() && report_ok) summary += "; report in " + settings.report;
    std::printf("%s\n", summary.c_str());
    std::fflush(stdout);
    if (!report_ok) return tool_fail(report_error);
    if (failed_start) return tool_fail("cannot start a worker process");
    if (interrupted) return 128 + stopped_by;  // 130 for Ctrl-C, as a shell reports it
    return counts[0] == files.size() ? 0 : 1;
}

}  // namespace

int scene_export_batch(const BatchSettings& settings) {
    Batch batch(settings);
    return batch.run();
}
