// The movie-device façade over the movie player: devices opened by alias,
// structure commands for open, put and play, and the few string commands a
// game sends (stop, close, setaudio ... volume).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/movie/plat_movie_internal.h"
#include "platform/movie/plat_movie.h"
#include "platform/text/plat_text.h"
#include "platform/window/plat_window.h"

namespace {

// Opens movies as devices with an id and an alias, and steers them by structure or string
// commands. Plat_MciSendCommand finds a device by id and Plat_MciSendString by alias; the string
// form hands stop and close to the structure form and sets the volume itself. It does so while
// holding the layer's lock, which therefore has to be recursive. A play may leave one notification
// owed, which the movie's end, a stop, a close or a newer play settles.
struct MciDevice {
  uint32_t id;
  std::string alias;   // lower-case
  PlatMovie* player;
  PlatWindow* notifyWindow;   // set while a notification is owed
};

// Owns the records from Open until Close deletes them.
std::vector<MciDevice*> s_devices;
// Open steps over 0 when the counter wraps, so 0 is not handed out as an id.
uint32_t s_nextId = 1;

std::string Lower(const char* s) {
  std::string out = s ? s : "";
  Plat_SjisLowerAscii(out.data(), out.size());   // aliases and file names may be Shift-JIS
  return out;
}

MciDevice* ById(uint32_t id) {
  for (MciDevice* d : s_devices)
    if (d->id == id) return d;
  return nullptr;
}

// Compares exact bytes, so the name must have gone through Lower first, as the stored aliases
// have.
MciDevice* ByAlias(const std::string& alias) {
  for (MciDevice* d : s_devices)
    if (d->alias == alias) return d;
  return nullptr;
}

// Settles an owed notification with the given result.
void Notify(MciDevice* d, uintptr_t result) {
  // Cleared before posting so that a notification goes out once: a stop after the movie's end
  // finds null here and posts nothing.
  PlatWindow* w = d->notifyWindow;
  d->notifyWindow = nullptr;
  if (w) Plat_PostMessage(w, PLAT_MM_MCINOTIFY, result, intptr_t(d->id));
}

void OnEnd(void* context) { Notify(static_cast<MciDevice*>(context), MCI_NOTIFY_SUCCESSFUL); }

// The notification needs the id, so it comes before the delete. The player is closed before that
// too, since its end handler holds this record as context.
void Close(MciDevice* d) {
  Notify(d, MCI_NOTIFY_ABORTED);
  Plat_MovieClose(d->player);
  for (size_t i = 0; i < s_devices.size(); i++)
    if (s_devices[i] == d) s_devices.erase(s_devices.begin() + ptrdiff_t(i));
  delete d;
}

uint32_t Open(uint32_t flags, MciOpenParms* p) {
  if (!p) return MCIERR_UNSUPPORTED_FUNCTION;
  if (!(flags & MCI_OPEN_ELEMENT) || !p->element || !*p->element) return MCIERR_FILE_NOT_FOUND;
  if ((flags & MCI_OPEN_TYPE) && (!p->deviceType || Lower(p->deviceType) != "mpegvideo"))
    return MCIERR_INVALID_DEVICE_NAME;
  // Without an alias the lowered file name serves, so opening one file twice that way is a
  // duplicate. This is checked before the player is opened, which leaves nothing to undo.
  std::string alias = (flags & MCI_OPEN_ALIAS) && p->alias ? Lower(p->alias) : Lower(p->element);
  if (ByAlias(alias)) return MCIERR_DUPLICATE_ALIAS;
  PlatMovie* player = Plat_MovieOpen(p->element);
  if (!player) return MCIERR_FILE_NOT_FOUND;
  auto* d = new MciDevice{s_nextId++, alias, player, nullptr};
  if (s_nextId == 0) s_nextId = 1;
  s_devices.push_back(d);
  Plat_MovieSetEndHandler(player, OnEnd, d);
  PlatWindow* parent = (flags & MCI_DGV_OPEN_PARENT) ? p->parent : nullptr;
  Plat_MovieSetOwner(player, parent);
  // A window style with WS_VISIBLE shows the picture over the parent.
  bool shown = parent && (!(flags & MCI_DGV_OPEN_WS) || (p->style & 0x10000000u));
  Plat_MovieSetVisible(player, shown);
  // The picture starts at its own size in the parent's top left corner, until MCI_PUT moves it.
  if (parent) {
    int w = 0, h = 0;
    Plat_MovieSize(player, &w, &h);
    Plat_MovieSetRect(player, 0, 0, w, h);
  }
  p->deviceId = d->id;
  return MCIERR_OK;
}

}  // namespace

uint32_t Plat_MciSendCommand(uint32_t deviceId, uint32_t message, uint32_t flags, void* parms) {
  std::lock_guard<std::recursive_mutex> g(PlatMovie_Lock());
  // Open comes before the id lookup because its device does not exist yet; deviceId is ignored
  // here.
  if (message == MCI_OPEN) return Open(flags, static_cast<MciOpenParms*>(parms));
  MciDevice* d = ById(deviceId);
  if (!d) return MCIERR_INVALID_DEVICE_ID;
  switch (message) {
    case MCI_PUT: {
      auto* p = static_cast<MciPutParms*>(parms);
      if (!p || !(flags & MCI_DGV_PUT_DESTINATION) || !(flags & MCI_DGV_RECT)) return MCIERR_UNSUPPORTED_FUNCTION;
      // The parameters are edges, so left 10 and right 330 make a width of 320. The 64-bit
      // difference cannot overflow, and reversed edges are clamped to 0.
      int64_t w = int64_t(p->right) - p->left, h = int64_t(p->bottom) - p->top;
      Plat_MovieSetRect(d->player, p->left, p->top, int(std::max<int64_t>(0, std::min<int64_t>(w, INT32_MAX))),
                        int(std::max<int64_t>(0, std::min<int64_t>(h, INT32_MAX))));
      return MCIERR_OK;
    }
    case MCI_PLAY: {
      auto* p = static_cast<MciPlayParms*>(parms);
      // The older request is settled before the new window is stored; otherwise the new one would
      // be told it was superseded. A play without MCI_NOTIFY also ends the older request.
      Notify(d, MCI_NOTIFY_SUPERSEDED);
      if ((flags & MCI_NOTIFY) && p) d->notifyWindow = p->callback;
      Plat_MovieRun(d->player);
      return MCIERR_OK;
    }
    case MCI_STOP:
      Plat_MovieStop(d->player);
      Notify(d, MCI_NOTIFY_ABORTED);
      return MCIERR_OK;
    case MCI_CLOSE: Close(d); return MCIERR_OK;
  }
  return MCIERR_UNRECOGNIZED_COMMAND;
}

uint32_t Plat_MciSendString(const char* command) {
  std::lock_guard<std::recursive_mutex> g(PlatMovie_Lock());
  char verb[32] = {}, alias[128] = {}, what[32] = {}, to[8] = {};
  long value = 0;
  // The count tells the forms apart: "stop intro" gives 2 and "setaudio intro volume to 500" gives
  // 5. The widths leave room for each terminating zero.
  int n = command ? sscanf(command, "%31s %127s %31s %7s %ld", verb, alias, what, to, &value) : 0;
  if (n < 2) return MCIERR_UNRECOGNIZED_COMMAND;
  std::string v = Lower(verb);
  MciDevice* d = ByAlias(Lower(alias));
  if (!d) return MCIERR_INVALID_DEVICE_NAME;
  if (v == "stop" && n == 2) return Plat_MciSendCommand(d->id, MCI_STOP, 0, nullptr);
  if (v == "close" && n == 2) return Plat_MciSendCommand(d->id, MCI_CLOSE, 0, nullptr);
  if (v == "setaudio" && n == 5 && Lower(what) == "volume" && Lower(to) == "to") {
    // 1000 gives 0, 500 gives 2000 * log10(0.5), rounded to -602, and 1 gives -6000. Zero has no
    // logarithm, so it is mapped to -10000 directly.
    if (value < 0 || value > 1000) return MCIERR_UNSUPPORTED_FUNCTION;
    // Linear 0..1000 as hundredths of a decibel for the mixer.
    int32_t db = value == 0 ? -10000 : int32_t(std::lround(2000.0 * std::log10(double(value) / 1000.0)));
    Plat_MovieSetVolume(d->player, std::max(db, -10000));
    return MCIERR_OK;
  }
  return MCIERR_UNRECOGNIZED_COMMAND;
}

// The device keeps ownership; the pointer ends with its close.
PlatMovie* Plat_MciPlayer(const char* alias) {
  std::lock_guard<std::recursive_mutex> g(PlatMovie_Lock());
  MciDevice* d = ByAlias(Lower(alias));
  return d ? d->player : nullptr;
}
