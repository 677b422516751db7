// libFuzzer target: any bytes as a 3DS scene file.
#include "fuzz/scene_fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_scene_bytes("fuzz.3ds", data, size);
    return 0;
}
