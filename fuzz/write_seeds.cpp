// Writes the fixture scenes of the reader tests as fuzz seeds:
//   fuzz_write_seeds DIR_3DS DIR_SCB
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/chunk_builder.h"
#include "tests/support/image_files.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: fuzz_write_seeds DIR_3DS DIR_SCB\n");
        return 1;
    }
    std::string dir3ds = argv[1], dirscb = argv[2];
    bool ok = write_bytes_file(dir3ds + "/sample.3ds", fixture3ds::sample_scene()) &&
              write_bytes_file(dirscb + "/sample.scb", fixture_scb::sample_scene());
    if (!ok) std::fprintf(stderr, "fuzz_write_seeds: cannot write the seeds\n");
    return ok ? 0 : 1;
}
