// The movie layer: a player over the FFmpeg libraries and two small façades
// with the call shapes a Windows engine uses for its movie players, a filter
// graph (render a file, run, stop, events, volume, video window position) and
// string/structure commands to a movie device (open, put, play with notify,
// stop, close, volume).
//
// There is no child window: the "video window" of a movie is a rectangle of
// its owner window's client area. Plat_MoviePump, run by the engine once per
// frame, brings every running movie to the clock (Plat_TimeMs), draws the
// visible ones over what their owner shows and posts their end messages.
// Frames late for the clock are dropped, never waited for. The sound goes
// through the mixer (plat_sound) as one streaming buffer per movie.
//
// Every call may come from any thread; the layer serialises them with its
// own lock and takes no other.
#pragma once
#include <cstddef>
#include <cstdint>

struct PlatWindow;
struct SndDevice;

// ---- the player ---------------------------------------------------------

struct PlatMovie;

// Opens a game path (Shift-JIS, backslashes, any letter case). Null when the
// file cannot be opened or holds neither a video nor an audio stream that
// decodes here.
PlatMovie* Plat_MovieOpen(const char* gamePath);
void Plat_MovieClose(PlatMovie* m);
// Starts or resumes the clock at the current position; Stop holds it there.
void Plat_MovieRun(PlatMovie* m);
void Plat_MovieStop(PlatMovie* m);
bool Plat_MovieRunning(PlatMovie* m);
bool Plat_MovieEnded(PlatMovie* m);
// Volume in hundredths of a decibel, -10000..0.
void Plat_MovieSetVolume(PlatMovie* m, int32_t hundredthsDb);
int32_t Plat_MovieVolume(PlatMovie* m);
// Where the picture goes: owner window, client rectangle, shown or not.
void Plat_MovieSetOwner(PlatMovie* m, PlatWindow* owner);
void Plat_MovieSetRect(PlatMovie* m, int x, int y, int width, int height);
void Plat_MovieGetRect(PlatMovie* m, int* x, int* y, int* width, int* height);
void Plat_MovieSetVisible(PlatMovie* m, bool visible);
// Called (under the layer's lock) when the movie reaches its end.
void Plat_MovieSetEndHandler(PlatMovie* m, void (*handler)(void* context), void* context);
// The movie's own picture size (0 x 0 without video) and length in ms.
void Plat_MovieSize(PlatMovie* m, int* width, int* height);
uint32_t Plat_MovieLengthMs(PlatMovie* m);
// Brings one movie to nowMs; true when it reached its end in this call.
bool Plat_MovieAdvance(PlatMovie* m, uint32_t nowMs);
// The current picture scaled to the rectangle's size (BGRA, alpha 255, top
// row first); null before the first frame or with an empty rectangle.
const uint8_t* Plat_MoviePicture(PlatMovie* m, int* width, int* height);

// The device movie sound plays through (null: movies are silent).
void Plat_MovieSetSoundDevice(SndDevice* device);
// Advances every running movie, draws the visible ones and raises end
// events. A picture is drawn again when it changed or when the engine has
// just presented over it.
void Plat_MoviePump(bool enginePresented);
// Opens a movie held in memory (the bytes must outlive the player).
PlatMovie* Plat_MovieOpenBytes(const uint8_t* data, size_t size);
// True while some movie is open with a visible picture.
bool Plat_MovieAnyVisible();
// Whether this build plays movies at all.
bool Plat_MovieAvailable();

// ---- the filter-graph façade ---------------------------------------------

constexpr int32_t MG_OK = 0;
constexpr int32_t MG_E_ABORT = int32_t(0x80004004u);
constexpr int32_t MG_E_FAIL = int32_t(0x80004005u);
constexpr int32_t MG_E_FILE_NOT_FOUND = int32_t(0x80070002u);
constexpr int32_t MG_E_UNSUPPORTED = int32_t(0x80040265u);   // no filter renders the file
constexpr int32_t MG_E_NOT_CONNECTED = int32_t(0x80040209u); // no graph built yet
constexpr int32_t MG_EC_COMPLETE = 1;
constexpr int32_t MG_EC_USERABORT = 2;

struct MovieGraph;

int32_t MovieGraph_Create(MovieGraph** out);
int32_t MovieGraph_RenderFile(MovieGraph* g, const char* gamePath);
int32_t MovieGraph_PutOwner(MovieGraph* g, PlatWindow* owner);
int32_t MovieGraph_PutWindowStyle(MovieGraph* g, uint32_t style);
int32_t MovieGraph_SetWindowPosition(MovieGraph* g, int x, int y, int width, int height);
int32_t MovieGraph_PutWidth(MovieGraph* g, int width);
int32_t MovieGraph_PutHeight(MovieGraph* g, int height);
int32_t MovieGraph_PutVisible(MovieGraph* g, int visible);
int32_t MovieGraph_SetWindowForeground(MovieGraph* g, int focus);
int32_t MovieGraph_SetNotifyWindow(MovieGraph* g, PlatWindow* window, uint32_t message, intptr_t param);
int32_t MovieGraph_PutVolume(MovieGraph* g, int32_t hundredthsDb);
int32_t MovieGraph_Run(MovieGraph* g);
int32_t MovieGraph_Stop(MovieGraph* g);
// The next event, MG_E_ABORT when none is waiting (timeout 0 only).
int32_t MovieGraph_GetEvent(MovieGraph* g, int32_t* code, intptr_t* param1, intptr_t* param2, uint32_t timeoutMs);
int32_t MovieGraph_FreeEventParams(MovieGraph* g, int32_t code, intptr_t param1, intptr_t param2);
int32_t MovieGraph_PutMessageDrain(MovieGraph* g, PlatWindow* drain);
void MovieGraph_Release(MovieGraph* g);
// Read-back for tests and diagnostics.
bool MovieGraph_Visible(MovieGraph* g);
PlatMovie* MovieGraph_Player(MovieGraph* g);

// Fault hook (tests): the named step fails with MG_E_FAIL from now on.
enum MovieGraphStep : int {
  MG_STEP_NONE, MG_STEP_CREATE, MG_STEP_RENDER, MG_STEP_OWNER, MG_STEP_STYLE, MG_STEP_POSITION, MG_STEP_VISIBLE,
  MG_STEP_FOREGROUND, MG_STEP_NOTIFY, MG_STEP_VOLUME, MG_STEP_RUN,
};
void MovieGraph_SetFailingStep(MovieGraphStep step);

// ---- the movie-device façade ----------------------------------------------

constexpr uint32_t MCI_OPEN = 0x0803, MCI_CLOSE = 0x0804, MCI_PLAY = 0x0806, MCI_STOP = 0x0808, MCI_PUT = 0x0842;
constexpr uint32_t MCI_NOTIFY = 0x1;
constexpr uint32_t MCI_OPEN_ELEMENT = 0x200, MCI_OPEN_ALIAS = 0x400, MCI_OPEN_TYPE = 0x2000;
constexpr uint32_t MCI_DGV_OPEN_WS = 0x10000, MCI_DGV_OPEN_PARENT = 0x20000;
constexpr uint32_t MCI_DGV_RECT = 0x10000, MCI_DGV_PUT_DESTINATION = 0x40000;
constexpr uintptr_t MCI_NOTIFY_SUCCESSFUL = 1, MCI_NOTIFY_SUPERSEDED = 2, MCI_NOTIFY_ABORTED = 4;
constexpr uint32_t MCIERR_OK = 0;
constexpr uint32_t MCIERR_INVALID_DEVICE_ID = 257;
constexpr uint32_t MCIERR_UNRECOGNIZED_COMMAND = 261;
constexpr uint32_t MCIERR_FILE_NOT_FOUND = 275;
constexpr uint32_t MCIERR_INVALID_DEVICE_NAME = 263;
constexpr uint32_t MCIERR_DUPLICATE_ALIAS = 289;
constexpr uint32_t MCIERR_UNSUPPORTED_FUNCTION = 274;

struct MciOpenParms {
  PlatWindow* callback;
  uint32_t deviceId;        // filled by the open
  const char* deviceType;   // "MPEGVideo"
  const char* element;      // the file (game path)
  const char* alias;
  uint32_t style;
  PlatWindow* parent;
};
// The destination rectangle is left, top, right, bottom: the picture covers
// left..right-1 and top..bottom-1 of the parent's client area.
struct MciPutParms {
  PlatWindow* callback;
  int32_t left, top, right, bottom;
};
struct MciPlayParms {
  PlatWindow* callback;
  uint32_t from, to;
};

// The structure commands (0 or an MCIERR code); deviceId 0 for MCI_OPEN.
uint32_t Plat_MciSendCommand(uint32_t deviceId, uint32_t message, uint32_t flags, void* parms);
// The string commands this layer knows: "stop <alias>", "close <alias>",
// "setaudio <alias> volume to <0..1000>".
uint32_t Plat_MciSendString(const char* command);
// The player of an open alias (tests), null when none.
PlatMovie* Plat_MciPlayer(const char* alias);
