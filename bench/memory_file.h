// SPDX-License-Identifier: MIT
// memory_file.h - a BlockFile over bytes in memory, with nothing logged: the benchmarks'
// host file. Sibling opens resolve names in one shared table of files.
#ifndef RBS_BENCH_MEMORY_FILE_H
#define RBS_BENCH_MEMORY_FILE_H

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "vs_rbs.h"

namespace bench {

struct MemoryFile {
    BlockFileSlots slots;  // first: a BlockFile is the object's address
    const std::vector<uint8_t>* bytes;
    uint32_t position;
};

// The files sibling opens may find, by base name. Set before opening.
inline thread_local const std::map<std::string, std::vector<uint8_t>>* siblings = nullptr;

inline MemoryFile* of(BlockFile b) { return reinterpret_cast<MemoryFile*>(b); }

inline int32_t mf_close(BlockFile self) {
    delete of(self);
    return 0;
}
inline int32_t mf_read(BlockFile self, void* dst, uint16_t count, uint32_t* got) {
    MemoryFile* f = of(self);
    const size_t size = f->bytes->size();
    const uint32_t n = f->position >= size
                           ? 0
                           : static_cast<uint32_t>(std::min<size_t>(count, size - f->position));
    std::memcpy(dst, f->bytes->data() + f->position, n);
    f->position += n;
    *got = n;
    return 0;
}
inline int32_t mf_seek(BlockFile self, uint16_t mode, uint32_t position) {
    MemoryFile* f = of(self);
    f->position =
        mode == VW_SEEK_END ? static_cast<uint32_t>(f->bytes->size()) + position : position;
    return 0;
}
inline int32_t mf_tell(BlockFile self, uint32_t* position) {
    *position = of(self)->position;
    return 0;
}
BlockFile open_memory(const std::vector<uint8_t>& bytes);
inline int32_t mf_open(BlockFile* out, uint16_t kind, const void* what, uint32_t) {
    std::string name = kind == VW_OPEN_SIBLING ? static_cast<const SiblingSpec*>(what)->baseName
                                               : static_cast<const char*>(what);
    if (siblings == nullptr || siblings->count(name) == 0) return -1;
    *out = open_memory(siblings->at(name));
    return 0;
}
inline BlockFile open_memory(const std::vector<uint8_t>& bytes) {
    auto* f = new MemoryFile{
        {&mf_close, &mf_read, nullptr, &mf_seek, &mf_tell, nullptr, &mf_open}, &bytes, 0};
    return &f->slots;
}

}  // namespace bench

#endif  // RBS_BENCH_MEMORY_FILE_H
