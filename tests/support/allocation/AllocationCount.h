#pragma once

namespace zentrel::test {

// How many times operator new has run in this test program so far (every thread). The
// counting operator new is in AllocationCount.cpp, linked into the program that uses this.
long allocationCount();

}  // namespace zentrel::test
