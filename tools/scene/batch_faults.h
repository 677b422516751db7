// A seam for the batch export's tests: a worker calls batch_fault_before
// with each file it is about to convert. The program as shipped links
// batch_faults_none.cpp, where it does nothing; the tests build a copy of
// the tool with a version that crashes or hangs the worker on names they
// give, so that nothing a user does can make the real tool misbehave.
#pragma once

#include <string>

void batch_fault_before(const std::string& file);
