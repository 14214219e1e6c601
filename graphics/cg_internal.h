// Shared between the record and object halves of the graphics-object module.
#pragma once
#include <cstddef>
#include <cstdint>

// Zero-filled allocation through the module's (test-replaceable) allocator.
void* Cg_Alloc(size_t size);
// Zeroes a buffer of any size.
void Cg_ZeroBytes(void* p, uint64_t bytes);
