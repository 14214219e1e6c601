// E-mote data: the image is a 2 x 2 placeholder; the player draws the rest.
#include "core/err.h"
#include "graphics/cg_record.h"
#include "graphics/emote.h"
#include "resources/img_decode.h"

void* (*g_imgEmoteCreatePlayer)(CgRecord* target, const uint8_t* data, uint32_t size) = nullptr;

int Img_DecodeEmoteBytes(const uint8_t* data, uint32_t size, CgRecord* target, const char* name) {
  if (!Img_SetTargetSize(target, 2, 2, name)) return -1;
  if (!g_emoteAvailable) return 0;
  // Releasing the old player clears the texture kind: the new one is marked
  // after it, or a second E-mote image would never be drawn.
  if (target->emotePlayer && g_cgReleaseEmoteHook) g_cgReleaseEmoteHook(target);
  target->textureKind = 2;
  void* player = (g_imgEmoteCreatePlayer && data) ? g_imgEmoteCreatePlayer(target, data, size) : nullptr;
  if (!player) {
    Err_ShowBox("", IMG_MSG_EMOTE_FAILED, Img_Name(name));
    return -1;
  }
  target->emotePlayer = player;
  EmoteLib_SetScale(player, 0.0f);  // the library's call with three zero arguments
  EmoteLib_InitPlayer(player);
  return 0;
}
