// SPDX-License-Identifier: MIT
// memory.cpp - the heap behind memory.h.
#include "memory.h"

#include <cstdlib>

void* rbs_malloc(std::size_t size) { return std::malloc(size); }
void rbs_free(void* block) { std::free(block); }
