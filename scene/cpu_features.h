// What the processor the engine runs on offers beyond the build's baseline,
// asked once: the loops that have a faster form for it pick it at run time.
#pragma once

// True where the processor has AVX (x86-64 builds of GCC or Clang only;
// false everywhere else, the browser included).
bool scn_cpu_has_avx();
