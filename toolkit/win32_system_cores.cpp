// SPDX-License-Identifier: MIT
// win32_system_cores.cpp - usableCores() from the process's affinity mask (one processor
// group: the mask has a bit for each processor the process may run on).
#include "system_cores.h"

#include <windows.h>

#include <bitset>
#include <thread>

namespace rbs {

unsigned usableCores() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
        return static_cast<unsigned>(std::bitset<sizeof(DWORD_PTR) * 8>(process).count());
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : cores;
}

}  // namespace rbs
