// SPDX-License-Identifier: MIT
// system_cores.h - how many processors this process may run on: the count every door that
// starts threads of its own (the workbook's compression, the sqlite export's inserting
// thread, an archive's jobs, the server's workers) sizes them by.
//
// The count is of the processors the process is allowed (its affinity: `taskset`, a
// container's cpuset, a job object on Windows), not of the machine's: a program pinned to
// two of sixteen cores that started sixteen threads would only make them take turns.
#ifndef RBS_TOOLKIT_SYSTEM_CORES_H
#define RBS_TOOLKIT_SYSTEM_CORES_H

namespace rbs {

// At least 1.
unsigned usableCores();

}  // namespace rbs

#endif
