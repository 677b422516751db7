// The processor's features, asked once (see cpu_features.h).
#include "scene/cpu_features.h"

bool scn_cpu_has_avx() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    static const bool yes = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx") != 0;
    }();
    return yes;
#else
    return false;
#endif
}
