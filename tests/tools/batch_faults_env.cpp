// The tests' copy of the scene tool: a worker crashes, hangs or runs out of
// memory on the files that MODE13_BATCH_FAULTS names,
// "crash=NAME,hang=NAME,oom=NAME,..." (NAME a file name without its
// folder), so that the batch's handling of each is seen.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <new>
#include <string>

#include "tools/scene/batch_faults.h"

void batch_fault_before(const std::string& file) {
    const char* faults = std::getenv("MODE13_BATCH_FAULTS");
    if (!faults) return;
    const std::string name = file.substr(file.find_last_of('/') + 1);
    const std::string list = std::string(",") + faults + ",";
    if (list.find(",crash=" + name + ",") != std::string::npos) {
        signal(SIGSEGV, SIG_DFL);
        raise(SIGSEGV);
    }
    if (list.find(",hang=" + name + ",") != std::string::npos)
        for (;;) pause();
    if (list.find(",oom=" + name + ",") != std::string::npos) throw std::bad_alloc();
}
