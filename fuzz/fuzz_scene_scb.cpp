// libFuzzer target: any bytes as a native (SCB) scene file.
#include "fuzz/scene_fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_scene_bytes("fuzz.scb", data, size);
    return 0;
}
