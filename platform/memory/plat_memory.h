// Physical memory of the machine, as the scripts may ask about it.
#pragma once
#include <cstdint>

struct PlatMemoryStatus {
  uint64_t totalBytes;       // physical memory
  uint64_t availableBytes;   // memory a program could still get without swapping
  uint32_t loadPercent;      // 0..100: the share of physical memory in use
};

// Fills out; false (and zeros) when the system does not say.
bool Plat_MemoryStatus(PlatMemoryStatus* out);
// Fixed answer (tests); null restores the real one.
void Plat_MemoryStatusOverride(const PlatMemoryStatus* fixed);
