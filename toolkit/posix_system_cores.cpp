// SPDX-License-Identifier: MIT
// posix_system_cores.cpp - usableCores() from the process's affinity where the system has
// one (Linux), else from the processors online.
#include "system_cores.h"

#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace rbs {

unsigned usableCores() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
#endif
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : cores;
}

}  // namespace rbs
