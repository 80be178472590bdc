// SPDX-License-Identifier: MIT
// block_file.cpp - see block_file.h.
#include "io/block_file.h"

#include <cstring>

namespace {

// The base name of a file name: everything after its last backslash, slash or colon, the
// separators of the systems these databases come from. A name ending in one has an empty
// base name, which is passed on unchanged.
const char* base_name(const char* name) {
    const char* base = name;
    for (const char* c = name; *c != '\0'; ++c)
        if (*c == '\\' || *c == '/' || *c == ':') base = c + 1;
    return base;
}

}  // namespace

BlockFile VwBlockOpen(BlockFile parent, const char* name, uint16_t /*mode*/) {
    if (name[0] == '\0') return VW_BLOCK_FAILED;
    BlockFile opened = nullptr;
    if (parent->open(&opened, VW_OPEN_BY_NAME, name, 1) == 0) return opened;

    const char* base = base_name(name);
    const std::size_t length = std::strlen(base);
    if (length >= VW_BASE_NAME_SIZE) return VW_BLOCK_FAILED;  // would not fit baseName
    SiblingSpec sibling{};
    sibling.parent = parent;
    std::memcpy(sibling.baseName, base, length + 1);
    if (parent->open(&opened, VW_OPEN_SIBLING, &sibling, 1) == 0) return opened;
    return VW_BLOCK_FAILED;
}

int32_t VwBlockRead(BlockFile handle, void* buffer, uint16_t count, uint16_t* got) {
    uint32_t placed = 0;
    const int32_t result = handle->read(handle, buffer, count, &placed);
    *got = static_cast<uint16_t>(placed);
    return result == 0 ? 0 : -1;
}

int32_t VwBlockSeek(BlockFile handle, uint32_t position, uint16_t mode) {
    return handle->seek(handle, mode, position) == 0 ? 0 : -1;
}

uint32_t VwBlockTell(BlockFile handle) {
    uint32_t position = 0;
    return handle->tell(handle, &position) == 0 ? position : 0xFFFFFFFFu;
}

int32_t VwBlockClose(BlockFile handle) {
    handle->close(handle);
    return 0;
}
