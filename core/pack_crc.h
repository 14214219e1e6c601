// The standard reflected CRC-32 (polynomial 0xEDB88320).
#pragma once
#include <cstddef>
#include <cstdint>

uint32_t Pack_Crc32(const void* data, size_t length);
