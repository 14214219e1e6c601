// Compressed WAV data to PCM, converted once at load. Result codes are the
// conversion manager's (0 success).
#pragma once
#include <cstdint>
#include <vector>

#include "platform/sound/plat_sound.h"

constexpr int32_t ACM_OK = 0;
constexpr int32_t ACM_INVALHANDLE = 5;
constexpr int32_t ACM_NOMEM = 7;
constexpr int32_t ACM_INVALFLAG = 10;
constexpr int32_t ACM_INVALPARAM = 11;
constexpr int32_t ACM_NOTPOSSIBLE = 512;

// The PCM format a compressed format converts to: 16-bit, same channels and
// rate. ACM_NOTPOSSIBLE for a format tag no decoder here handles (the
// handled tags: 2 MS ADPCM, 0x11 IMA ADPCM, 6 A-law, 7 mu-law, 0x31 GSM 6.10,
// 0x55 MPEG Layer-3).
int32_t Plat_AcmFormatSuggest(const uint8_t* fmt, uint32_t fmtSize, SndWaveFormat* pcm);
// Converts a whole data chunk; `out` receives the PCM in the suggested format.
int32_t Plat_AcmConvert(const uint8_t* fmt, uint32_t fmtSize, const uint8_t* data, uint32_t dataSize,
                        const SndWaveFormat* pcm, std::vector<uint8_t>* out);
