// Zero-filled allocation from the C runtime heap.
#pragma once
#include <cstddef>

void* Mem_AllocZero(size_t size);   // null on failure or size 0 overflow
void Mem_Free(void* p);
