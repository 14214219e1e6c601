// The movie player's open and decode path on arbitrary bytes: container and
// stream detection, decoders, picture conversion to a rectangle and the
// sound conversion, played to its end on a settable clock.
#include <cstdint>

#include "platform/movie/plat_movie.h"
#include "platform/time/plat_time.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Plat_ClockSetManual(true);
  PlatMovie* m = Plat_MovieOpenBytes(data, size);
  if (!m) return 0;
  Plat_MovieSetRect(m, 0, 0, 24, 16);
  Plat_MovieRun(m);
  uint32_t t = Plat_TimeMs();
  for (int step = 0; step < 40; step++) {
    t += 50;
    if (Plat_MovieAdvance(m, t)) break;
    int w = 0, h = 0;
    Plat_MoviePicture(m, &w, &h);
  }
  Plat_MovieClose(m);
  return 0;
}
