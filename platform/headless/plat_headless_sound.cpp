// The clocked sound backends: no device behind them. Cursors advance with
// Plat_TimeMs (so the settable clock drives them); capture also mixes every
// advance into memory for tests to read.
#include "platform/sound/plat_sound.h"

static int32_t ClockedOpen(int* rate, int* period) {
  (void)rate;
  (void)period;
  return SND_OK;
}
static void ClockedClose() {}

static const PlatSndBackend s_null = {"null", ClockedOpen, ClockedClose, true, false};
static const PlatSndBackend s_capture = {"capture", ClockedOpen, ClockedClose, true, true};

const PlatSndBackend* Plat_SndNullBackend() { return &s_null; }
const PlatSndBackend* Plat_SndCaptureBackend() { return &s_capture; }
