// Finding the content pack: a named folder, the current folder, the pack
// installed beside the program, and the one line said when none serves.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "show/data_folder.h"
#include "tests/support/image_files.h"

namespace {

// A prefix as an install makes it: bin/ for the program, share/mode13 for
// the pack (written only when asked), and an empty folder to start from.
struct Layout {
    // The other paths are built from this folder, so each Layout is an install of its own and two
    // can stand side by side in one test.
    TempFolder root;
    std::string bin, pack, empty;
    explicit Layout(bool with_pack) {
        bin = root.file("bin");
        // Set even when no pack is written, so a test can name the place where the pack would have
        // been in the line it expects.
        pack = root.file("share/mode13");
        empty = root.file("empty");
        std::filesystem::create_directories(bin);
        std::filesystem::create_directories(empty);
        if (with_pack) {
            std::filesystem::create_directories(pack);
            write_show_data(pack);
        }
    }
    // With no arguments the search names no folder and runs as an installed program whose own
    // folder is bin.
    ShowDataSearch search(const std::string& given = "", bool build_tree = false) const {
        return ShowDataSearch{given, bin, build_tree};
    }
};

TEST(DataFolder, InstalledPackIsFoundBesideTheProgramFromAnEmptyFolder) {
    Layout layout(true);
    // The two paths are compared as text, so the result must be spelled root/share/mode13: a form
    // such as bin/../share/mode13 would fail although it leads to the same folder.
    EXPECT_EQ(show_installed_data_dir(layout.bin), layout.pack);
    // With nothing in the current folder, only the installed pack can satisfy the search.
    ScopedCurrentFolder here(layout.empty);
    ShowDataFolder found;
    std::string line;
    ASSERT_TRUE(show_find_data_in(layout.search(), &found, &line)) << line;
    EXPECT_EQ(found.source, SHOW_DATA_INSTALLED);
    EXPECT_EQ(found.path, layout.pack);
    // The build tree never looks beside itself.
    EXPECT_FALSE(show_find_data_in(layout.search("", true), &found, &line));
    // The folder is still the empty one, so the bare file name shows that the search reported the
    // current folder, although a whole pack lies beside bin.
    EXPECT_EQ(line, "logo.sci: missing (run ./run.sh to build the content pack)");
}

TEST(DataFolder, NamedFolderAndThenTheCurrentFolderComeFirst) {
    Layout layout(true);
    // A second whole pack outside the install: both would serve, so source and path tell which one
    // the search took.
    TempFolder mine;
    write_show_data(mine.path);
    ShowDataFolder found;
    std::string line;
    {
        // The inner block ends this guard before the next one moves to another folder, so the two
        // never overlap.
        ScopedCurrentFolder here(layout.empty);
        ASSERT_TRUE(show_find_data_in(layout.search(mine.path), &found, &line)) << line;
        EXPECT_EQ(found.source, SHOW_DATA_GIVEN);
        EXPECT_EQ(found.path, mine.path);
    }
    ScopedCurrentFolder here(mine.path);
    ASSERT_TRUE(show_find_data_in(layout.search(), &found, &line)) << line;
    EXPECT_EQ(found.source, SHOW_DATA_CURRENT);
    // The current folder is reported as a relative path, which holds only as long as the program
    // stays in that folder.
    EXPECT_EQ(found.path, ".");
}

TEST(DataFolder, EachFailureSaysOneLineThatFitsWhereTheProgramRuns) {
    Layout installed(true);
    Layout bare(false);
    TempFolder partial;
    write_show_data(partial.path);
    // Everything but gfx.sci is present, so a search that looked only at the first file would
    // wrongly accept this folder.
    std::remove(partial.file("gfx.sci").c_str());
    std::remove(installed.pack.c_str());  // a folder with files: stays

    struct Case {
        const char* what;
        // A pointer, so that several cases share one install on disk; both layouts are declared
        // before the table and outlive it.
        const Layout* layout;
        std::string start_in, given;
        bool build_tree;
        std::string line;
    };
    // The first two cases have a whole pack installed, so their failure shows that a bad named
    // folder is never replaced by another pack. The last two differ only in build_tree: the same
    // missing gfx.sci gives different advice.
    const Case cases[] = {
        {"named folder that is not there", &installed, installed.empty, installed.root.file("nope"), false,
         installed.root.file("nope") + ": no such folder"},
        {"named folder with a file missing", &installed, installed.empty, partial.path, false,
         partial.file("gfx.sci") + ": missing (not a whole content pack: mode13-content DIR writes one)"},
        {"nothing anywhere, installed program", &bare, bare.empty, "", false,
         "no content pack in the current folder nor in " + bare.pack +
             " (mode13-content DIR writes one, then give --data DIR)"},
        {"part of a pack here, none installed", &bare, partial.path, "", false,
         "gfx.sci: missing (no whole content pack here: mode13-content DIR writes one, then give --data DIR)"},
        {"part of a pack here, build tree", &bare, partial.path, "", true,
         "gfx.sci: missing (run ./run.sh to build the content pack)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedCurrentFolder here(c.start_in);
        // Made anew for each case, so a line left by an earlier failure cannot pass for this
        // one's.
        ShowDataFolder found;
        std::string line;
        EXPECT_FALSE(show_find_data_in(c.layout->search(c.given, c.build_tree), &found, &line));
        EXPECT_EQ(line, c.line);
    }

    // An installed pack that lost a file: said with its full path.
    std::remove((installed.pack + "/home2.raw").c_str());
    // No folder is named and the current one is empty, which leaves the damaged installed pack as
    // the one the message must describe.
    ScopedCurrentFolder here(installed.empty);
    ShowDataFolder found;
    std::string line;
    EXPECT_FALSE(show_find_data_in(installed.search(), &found, &line));
    EXPECT_EQ(line, installed.pack +
                        "/home2.raw: missing (the installed content pack is incomplete: reinstall mode13, or "
                        "give --data DIR)");
}

}  // namespace
