// SPDX-License-Identifier: MIT
// output.cpp - the default output routines, one per prototype of vs_rbs.h.
#include "output.h"

#include <type_traits>

namespace {

// Accepts the arguments of one prototype, does nothing, and answers with the first of them.
template <typename First, typename... Rest>
int32_t SODummy(First first, Rest...) {
    if constexpr (std::is_pointer_v<First>)
        return static_cast<int32_t>(reinterpret_cast<uintptr_t>(first));
    else
        return static_cast<int32_t>(first);
}

template <typename Fn>
SoRoutine as_routine(Fn fn) {
    return reinterpret_cast<SoRoutine>(fn);
}

}  // namespace

SoRoutine so_default(int id) {
    switch (id) {
        case SO_BREAK: return as_routine(&SODummy<int16_t, uint32_t, uintptr_t, uintptr_t>);
        case SO_FIELD: return as_routine(&SODummy<const void*, uintptr_t, uintptr_t>);
        case SO_TEXT:
        case SO_TEXT_MORE:
            return as_routine(&SODummy<const char*, int16_t, int16_t, uintptr_t, uintptr_t>);
        case SO_FIELD_DEF: return as_routine(&SODummy<const FieldDef*, uintptr_t, uintptr_t>);
        case SO_SECTION_TYPE: return as_routine(&SODummy<int16_t, uintptr_t, uintptr_t>);
        case SO_SECTION_NAME: return as_routine(&SODummy<const char*, uintptr_t, uintptr_t>);
        case SO_SECTION_OPTION:
            return as_routine(&SODummy<uint32_t, uint32_t, uintptr_t, uintptr_t>);
        default:  // SoBeginFields, SoEndFields and every id the filter never calls
            return as_routine(&SODummy<uintptr_t, uintptr_t>);
    }
}
