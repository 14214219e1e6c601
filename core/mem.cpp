/*
 * Raises zero-size requests to one byte, so null means failure.
 */
#include "core/mem.h"

#include <cstdlib>

void* Mem_AllocZero(size_t size) {
  if (size == 0) size = 1;
  return calloc(1, size);
}

void Mem_Free(void* p) { free(p); }
