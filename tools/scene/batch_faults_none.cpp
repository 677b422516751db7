// The shipped tool: no faults.
#include "tools/scene/batch_faults.h"

void batch_fault_before(const std::string&) {}
