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

// One row of the command table. run gets the arguments after the command name and returns the
// process's exit code.
struct Command {
    const char* name;
    int (*run)(int argc, char** argv);
    const char* usage;
};

// Both the dispatch in main and the usage text loop over this table, so a new row is enough to add
// a command to each.
const Command kCommands[] = {
    {"info", scene_info_command, "info FILE"},
    {"dump", scene_dump_command, "dump FILE [--frame F] [--world]"},
    {"render", scene_render_command,
     "render FILE --frame F --out PNG [--camera NAME] [--texture K=FILE.raw] [--env K] [--scale N]"},
    {"play", scene_play_command, "play FILE [--camera NAME] [--texture K=FILE.raw] [--env K]"},
    {"export", scene_export_command,
     "export FILE --out OUT.glb|OUT.gltf [--fps N] [--texture K=FILE.raw]"},
};

void print_usage(FILE* to) {
    std::fprintf(to, "usage:\n");
    for (const Command& c : kCommands) std::fprintf(to, "  mode13-scene %s\n", c.usage);
    std::fprintf(to, "  mode13-scene --help | --version\n");
    std::fprintf(to,
                 "play: Space pauses, Left/Right step a frame, Up/Down, Shift+Left/Right or a mouse\n"
                 "drag orbit, +/- or the wheel zoom, Home returns to the file's camera, Escape leaves.\n");
}

}  // namespace

int main(int argc, char** argv) {
    // The options main itself answers come before the general test for a leading dash, which would
    // reject them as unknown.
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        print_usage(stdout);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("mode13-scene %s\n", MODE13_VERSION);
        return 0;
    }
    // Has to come before the next test, because argv[1] is a null pointer when no argument was
    // given.
    if (argc < 2) return tool_fail("no command (try --help)");
    if (argv[1][0] == '-') return tool_fail(std::string("unknown option '") + argv[1] + "' (try --help)");
    // The command sees its own arguments from index 0: for "info a.3ds", argc is 3 here and the
    // command gets 1, with "a.3ds" as argv[0].
    for (const Command& c : kCommands)
        if (std::strcmp(argv[1], c.name) == 0) return c.run(argc - 2, argv + 2);
    return tool_fail(std::string("unknown command '") + argv[1] + "' (try --help)");
}
