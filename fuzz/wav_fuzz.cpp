// The sound decoders on arbitrary bytes: open, seek, fill twice, with end and
// loop points taken from the input. The first byte picks WAV or Ogg (the Ogg
// path goes through the in-memory reader).
#include <cstdint>
#include <cstring>

#include "core/mem.h"
#include "media/sound.h"
#include "media/sound_decode.h"
#include "media/sound_object.h"
#include "platform/sound/plat_sound.h"
#include "platform/time/plat_time.h"
#include "script/project_config.h"

static void Setup() {
  static bool done = false;
  if (done) return;
  done = true;
  Plat_ClockSetManual(true);
  Plat_SndUseBackend(Plat_SndNullBackend());
  g_cfgSoundOn = 1;
  Plat_SndCreate(&g_directSound, nullptr);
}

static int32_t Take32(const uint8_t*& p, size_t& n) {
  int32_t v = 0;
  if (n >= 4) {
    memcpy(&v, p, 4);
    p += 4;
    n -= 4;
  }
  return v;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Setup();
  if (size < 1) return 0;
  uint8_t format = (data[0] & 1) ? 1 : 2;
  uint8_t mode = data[0];
  data++;
  size--;
  int32_t start = 0, end = 0, loop = 0, plays = 0;
  if (mode & 2) {
    // Points from the input, kept in a range a script could give.
    start = Take32(data, size) % 4000;
    end = Take32(data, size) % 4000;
    loop = Take32(data, size) % 4000;
    plays = Take32(data, size) & 3;
  }
  SoundObject* so = new SoundObject{};
  so->format = format;
  so->fileData = static_cast<uint8_t*>(Mem_AllocZero(size ? size : 1));
  if (size) memcpy(so->fileData, data, size);
  so->fileSize = uint32_t(size);
  if (Snd_OpenDecoder(so) == 0 && so->bufferBytes >= 2) {
    if (mode & 2) {
      if (end > 0 && end < so->endMs) so->endMs = end;
      so->loopStartMs = loop;
      so->decoderPlaysLeft = uint32_t(plays);
    }
    if (Snd_Seek(so, start) == 0) {
      so->writeOffset = 0;
      Snd_FillHalf(so);
      so->writeOffset = so->bufferBytes / 2;
      Snd_FillHalf(so);
    }
  }
  Snd_Unload(so);
  delete so;
  return 0;
}
