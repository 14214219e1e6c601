// The desktop sound device: an SDL2 audio device pulling stereo 16-bit frames
// from the shared mixer in its callback.
#include "platform/sdl/plat_sdl_api.h"

#include <cstdio>

#include "platform/sound/plat_sound.h"

// Opens one playback device and lets SDL's audio thread ask for sound whenever it needs more.
// Opening reports the rate and period obtained, and a failure after the subsystem has started
// stops it again.
static SDL_AudioDeviceID s_dev = 0;

static void SdlPull(void*, Uint8* stream, int len) {
  // A frame is two 16-bit samples, 4 bytes: 4096 bytes ask for 1024 frames. Only the rate may
  // differ from the request, so this size holds.
  Plat_SndMix(reinterpret_cast<int16_t*>(stream), len / 4);
}

static int32_t SdlOpen(int* rate, int* period) {
  if (!SdlApi_Load()) {
    fprintf(stderr, "SDL audio: SDL 2 could not be loaded\n");
    return SNDERR_NODRIVER;
  }
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    fprintf(stderr, "SDL audio: %s\n", SDL_GetError());
    return SNDERR_NODRIVER;
  }
  SDL_AudioSpec want{}, have{};
  want.freq = 48000;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 1024;
  want.callback = SdlPull;
  s_dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (s_dev == 0) {
    fprintf(stderr, "SDL audio: %s\n", SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return SNDERR_NODRIVER;
  }
  *rate = have.freq;
  *period = have.samples;
  // The device opens paused; the callback starts here.
  SDL_PauseAudioDevice(s_dev, 0);
  return SND_OK;
}

static void SdlClose() {
  if (s_dev) SDL_CloseAudioDevice(s_dev);
  s_dev = 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

static const PlatSndBackend s_sdl = {"sdl", SdlOpen, SdlClose, false, false};

const PlatSndBackend* Plat_SndSdlBackend() { return &s_sdl; }
