// SPDX-License-Identifier: MIT
// output.h - the host's output routines, called by id through the instance record.
//
// soRoutines holds one routine per id 1 to 65, each installed by the host through
// VwSetSoRtn as a generic SoRoutine. Every call goes back through a pointer of that id's
// exact prototype (vs_rbs.h), so a routine is never called through a mismatched type; the
// defaults that VwLocalUp installs are therefore one per prototype too. Each default answers
// with its first argument and does nothing else, so an unanswered break returns its own
// code and ends VwStreamRead after every record.
//
// Every call passes user1 and user2 last. Only SoBreak's answer is read.
#ifndef RBS_FILTER_OUTPUT_H
#define RBS_FILTER_OUTPUT_H

#include "vs_rbs_proc.h"

// The default routine for an output id: the one VwLocalUp installs, and VwSetSoRtn for null.
SoRoutine so_default(int id);

template <typename Fn, typename... Args>
inline int32_t so_call(const RbsProc* proc, int id, Args... args) {
    return reinterpret_cast<Fn>(proc->soRoutines[id])(args..., proc->user1, proc->user2);
}

inline int32_t so_break(const RbsProc* p, int16_t code, uint32_t info) {
    return so_call<SoBreakFn>(p, SO_BREAK, code, info);
}
inline void so_field(const RbsProc* p, const void* value) {
    so_call<SoFieldFn>(p, SO_FIELD, value);
}
inline void so_text(const RbsProc* p, const char* segment, int16_t length, int16_t more) {
    so_call<SoTextFn>(p, SO_TEXT, segment, length, more);
}
inline void so_text_more(const RbsProc* p, const char* segment, int16_t length, int16_t more) {
    so_call<SoTextFn>(p, SO_TEXT_MORE, segment, length, more);
}
inline void so_begin_fields(const RbsProc* p) { so_call<SoBeginFieldsFn>(p, SO_BEGIN_FIELDS); }
inline void so_field_def(const RbsProc* p, const FieldDef* def) {
    so_call<SoFieldDefFn>(p, SO_FIELD_DEF, def);
}
inline void so_end_fields(const RbsProc* p) { so_call<SoEndFieldsFn>(p, SO_END_FIELDS); }
inline void so_section_type(const RbsProc* p, int16_t type) {
    so_call<SoSectionTypeFn>(p, SO_SECTION_TYPE, type);
}
inline void so_section_name(const RbsProc* p, const char* name) {
    so_call<SoSectionNameFn>(p, SO_SECTION_NAME, name);
}
inline void so_section_option(const RbsProc* p, uint32_t option, uint32_t zero) {
    so_call<SoSectionOptionFn>(p, SO_SECTION_OPTION, option, zero);
}

#endif  // RBS_FILTER_OUTPUT_H
