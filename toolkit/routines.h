// SPDX-License-Identifier: MIT
// routines.h - output routines installed only with the prototype of their id.
//
// VwSetSoRtn takes every output routine as an untyped SoRoutine, and the filter calls it
// back through the exact prototype of its id (vs_rbs.h); a routine of another prototype
// would be undefined behaviour that no test sees. Here each id is tied to its prototype, and
// a routine table is built only from routines of that prototype, checked at compile time:
//
//   const rbs::SoEntry kMine[] = {rbs::soEntry<SO_BREAK>(&my_break), ...};
//   rbs::installRoutines(kMine, rtn.setSoRtn, proc);   // or VwSetSoRtn
//
// soEntry<SO_FIELD>(&my_break) does not compile.
#ifndef RBS_TOOLKIT_ROUTINES_H
#define RBS_TOOLKIT_ROUTINES_H

#include <cstdint>
#include <span>
#include <type_traits>

#include "vs_rbs.h"

namespace rbs {

// The prototype of each output id the filter calls.
template <int Id> struct SoPrototype;
template <> struct SoPrototype<SO_BREAK> { using type = SoBreakFn; };
template <> struct SoPrototype<SO_FIELD> { using type = SoFieldFn; };
template <> struct SoPrototype<SO_TEXT> { using type = SoTextFn; };
template <> struct SoPrototype<SO_TEXT_MORE> { using type = SoTextFn; };
template <> struct SoPrototype<SO_BEGIN_FIELDS> { using type = SoBeginFieldsFn; };
template <> struct SoPrototype<SO_FIELD_DEF> { using type = SoFieldDefFn; };
template <> struct SoPrototype<SO_END_FIELDS> { using type = SoEndFieldsFn; };
template <> struct SoPrototype<SO_SECTION_TYPE> { using type = SoSectionTypeFn; };
template <> struct SoPrototype<SO_SECTION_NAME> { using type = SoSectionNameFn; };
template <> struct SoPrototype<SO_SECTION_OPTION> { using type = SoSectionOptionFn; };

// One row of a routine table: an id and its routine, of that id's prototype.
struct SoEntry {
    int16_t id;
    SoRoutine routine;
};

template <int Id>
inline SoEntry soEntry(typename SoPrototype<Id>::type routine) {
    return {static_cast<int16_t>(Id), reinterpret_cast<SoRoutine>(routine)};
}

using SoRoutines = std::span<const SoEntry>;

// Installs every routine of the table through setSoRtn (VwSetSoRtn or the loaded table's).
inline void installRoutines(SoRoutines routines, void (*setSoRtn)(int16_t, SoRoutine, RbsProc*),
                            RbsProc* proc) {
    for (const SoEntry& entry : routines) setSoRtn(entry.id, entry.routine, proc);
}

}  // namespace rbs

#endif  // RBS_TOOLKIT_ROUTINES_H
