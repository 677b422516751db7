// mode13-scene: inspects, dumps, renders and plays .3ds and .scb scene files
// with the engine. One command per row of the table below.
#include <cstdio>
#include <cstring>

#include "mode13/version.h"
#include "tools/scene/commands.h"
#include "tools/scene/export_command.h"
#include "tools/scene/render_commands.h"
#include "tools/scene/scene_tool.h"

namespace {

// One command of the tool. run gets the arguments after the command name, so its argv[0] is the
// first real argument and not the program.
struct Command {
    const char* name;
    int (*run)(int argc, char** argv);
    const char* usage;  // one or more lines, each a form of the command
    const char* about;  // what `COMMAND --help` adds below the usage
};

// This table drives the dispatch in main, the general usage and each command's --help, so a new
// row is enough to make a command known in all three. Row order is the order in the usage text.
const Command kCommands[] = {
    {"info", scene_info_command, "info FILE",
     "What loaded (with the engine's load notes), counts of each kind of element, the frames the\n"
     "tools accept, the cameras, lights, materials and objects with their ids and counts.\n"},
    {"dump", scene_dump_command, "dump FILE [--frame F] [--world]",
     "The whole scene as JSON on stdout. --frame F sets the scene to frame F first, seen through\n"
     "the show's camera (320x200, aspect 0.75); --world makes transformed positions world space.\n"},
    {"render", scene_render_command,
     "render FILE --frame F --out PNG [--camera NAME] [--texture K=FILE.raw] [--env K] [--scale N]",
     "One frame through the renderer into a PNG, in the file's own looks; --texture K=FILE.raw\n"
     "and --env K draw the object with id K as the show does; --scale N enlarges the picture.\n"},
    {"play", scene_play_command, "play FILE [--camera NAME] [--texture K=FILE.raw] [--env K]",
     "The animation in a window, looping. Space pauses, Left/Right step a frame, Up/Down,\n"
     "Shift+Left/Right or a mouse drag orbit, +/- or the wheel zoom, Home returns to the file's\n"
     "camera, Escape leaves.\n"},
    {"export", scene_export_command,
     "export FILE --out OUT.glb|OUT.gltf [--fps N] [--texture K=FILE.raw]\n"
     "export IN... --out-dir DIR [--jobs N] [--report FILE.json] [--timeout S] [--gltf] [--fps N]\n"
     "       [--verbose]",
     "The scene as glTF 2.0, its motion sampled at every whole frame (N frames a second, 30\n"
     "unless given). With --out-dir: every file given, and every .3ds and .scb in the folders\n"
     "given, into DIR/RELATIVE/NAME.glb (.gltf with --gltf), by N worker processes (default:\n"
     "the cores), each file within S seconds (60 unless given); --report writes what became of\n"
     "each file as JSON; --verbose lists every file with its notes. Exit 0 when every file\n"
     "converted, 1 when some did not.\n"},
};

// Each line of a usage text after "  mode13-scene ".
void print_forms(FILE* to, const char* usage) {
    // Cuts the text at newlines without copying it.
    const char* line = usage;
    while (*line) {
        const char* end = std::strchr(line, '\n');
        const size_t length = end ? static_cast<size_t>(end - line) : std::strlen(line);
        // A line that begins with a space carries on the form above it. It gets 13 spaces, the
        // width of "mode13-scene ", so the 7 spaces at the start of export's "[--verbose]" line
        // put it under that command's arguments.
        const bool continued = line[0] == ' ';
        // The precision limits the output to this line, which ends in a newline or the terminator;
        // printf wants that precision as an int.
        std::fprintf(to, "  %s%.*s\n", continued ? "             " : "mode13-scene ", static_cast<int>(length), line);
        // Steps over the newline when there is one; on the last line it lands on the terminator
        // and ends the loop.
        line += length + (end ? 1 : 0);
    }
}

void print_usage(FILE* to) {
    std::fprintf(to, "usage:\n");
    for (const Command& c : kCommands) print_forms(to, c.usage);
    std::fprintf(to, "  mode13-scene COMMAND --help\n");
    std::fprintf(to, "  mode13-scene --help | --version\n");
    std::fprintf(to,
                 "play: Space pauses, Left/Right step a frame, Up/Down, Shift+Left/Right or a mouse\n"
                 "drag orbit, +/- or the wheel zoom, Home returns to the file's camera, Escape leaves.\n");
}

// True when the command's arguments ask for its help.
bool asks_help(int argc, char** argv) {
    // Any position counts, even where an option's value would stand: `render --out --help` prints
    // the help.
    for (int i = 0; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // The help and version options have to be handled before the leading-dash test below, which
    // would refuse them as unknown.
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        print_usage(stdout);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("mode13-scene %s\n", MODE13_VERSION);
        return 0;
    }
    // Guards the reads of argv[1] that follow.
    if (argc < 2) return tool_fail("no command (try --help)");
    if (argv[1][0] == '-') return tool_fail(std::string("unknown option '") + argv[1] + "' (try --help)");
    for (const Command& c : kCommands) {
        if (std::strcmp(argv[1], c.name) != 0) continue;
        // Asked before the command runs, so wrong or incomplete arguments beside --help still give
        // the help and exit code 0, and the commands need no help handling of their own.
        if (asks_help(argc - 2, argv + 2)) {
            std::printf("usage:\n");
            print_forms(stdout, c.usage);
            std::printf("%s", c.about);
            return 0;
        }
        // With nothing after the command name the count is 0, and argv + 2 points at the null
        // pointer that ends argv.
        return c.run(argc - 2, argv + 2);
    }
    return tool_fail(std::string("unknown command '") + argv[1] + "' (try --help)");
}
