// The anchor of the start-up benchmark: the least an SDL program does to put
// a game's first frame on the screen. It opens a hidden window of the given
// size with the renderer the engine would choose, fills one streaming
// texture of that size, shows the window, presents once and ends: the same
// steps the engine's first frame takes, without the engine. With a MARK
// path it makes that folder once the frame is presented, as the benchmark's
// game does after its first frame.
//   zt_bare_window [WIDTH HEIGHT [MARK]]     (800 x 600 when not given)
#include <SDL.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  int width = argc > 2 ? atoi(argv[1]) : 800;
  int height = argc > 2 ? atoi(argv[2]) : 600;
  if (width <= 0 || height <= 0) {
    fprintf(stderr, "usage: zt_bare_window [WIDTH HEIGHT [MARK]]\n");
    return 2;
  }
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    fprintf(stderr, "SDL video: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* window = SDL_CreateWindow("zt", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                        SDL_WINDOW_HIDDEN);
  SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
  if (window && !renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  SDL_Texture* texture =
      renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height)
               : nullptr;
  if (!texture) {
    fprintf(stderr, "SDL window: %s\n", SDL_GetError());
    SDL_Quit();
    return 1;
  }
  // A black frame, as an empty game's first frame is.
  std::vector<uint32_t> pixels(size_t(width) * size_t(height), 0xff000000u);
  SDL_UpdateTexture(texture, nullptr, pixels.data(), width * 4);
  SDL_ShowWindow(window);
  SDL_RenderClear(renderer);
  SDL_RenderCopy(renderer, texture, nullptr, nullptr);
  SDL_RenderPresent(renderer);
  SDL_PumpEvents();
  if (argc > 3 && mkdir(argv[3], 0755) != 0) {
    fprintf(stderr, "cannot make %s\n", argv[3]);
    return 1;
  }
  SDL_DestroyTexture(texture);
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
