// libFuzzer target: any bytes through the module check that runs before
// libopenmpt sees a file. Beyond memory safety each run checks its contract:
// one of the three codes, the signature decides the first, a reason exactly
// when the module is refused, and the same answer without a reason string.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/sound_module.h"

namespace {

void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_sound_check: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string reason = "left over";
    const SoundError error = sound_check_module(data, size, &reason);
    require(error == SOUND_OK || error == SOUND_NOT_IMPULSE_TRACKER || error == SOUND_TRUNCATED,
            "the check gave a code of the loader or the device");
    const bool signed_file = size >= 4 && std::memcmp(data, "IMPM", 4) == 0;
    require((error == SOUND_NOT_IMPULSE_TRACKER) == !signed_file, "the signature does not decide the format");
    require((error == SOUND_OK) == reason.empty(), "a refusal without a reason, or a reason for a good module");
    require(sound_check_module(data, size, nullptr) == error, "the answer depends on the reason string");
    if (error != SOUND_OK) {
        const std::string line = sound_failure_line("song.it", error, reason);
        require(line.find(reason) != std::string::npos, "the failure line drops the reason");
    }
    return 0;
}
