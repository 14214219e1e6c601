// Sound is not built yet: no sound thread runs (its state byte stays "not
// started", so shutdown does not wait for it).
#include "media/sound.h"

int Snd_Start() { return 0; }
