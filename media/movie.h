// Movies: commands 70-72 play one movie file over the main window's picture
// through the graph player or the movie device (settings word 0 chooses);
// commands 73-76 play an Ogg Theora movie into a graphics object through the
// Theora library.
#pragma once
#include <atomic>
#include <cstdint>

struct PlatWindow;
struct TreeNode;

// ---- graph and device movies ----
extern char g_movieFileName[4096];
extern int32_t g_movieRect[4];            // x, y, width, height (logical)
extern int32_t g_movieVolume;             // 0..256
extern std::atomic<uint8_t> g_moviePlaying;
extern std::atomic<uint8_t> g_mciMovieWindow;

constexpr uint32_t MOVIE_GRAPH_MESSAGE = 0x8001;
constexpr uint32_t MOVIE_WINDOW_STYLE = 0x56000000;
constexpr uint32_t MOVIE_ERR_EMPTY_NAME = 101510;
constexpr uint32_t MOVIE_ERR_PLAY_FAILED = 101520;

int Cmd_MoviePlay();
int Cmd_MovieStop();
int Cmd_MovieQuery();

// The rectangle a player gets for the logical rectangle r, by the player's
// rule (position and size scaled for the graph, size only for the device,
// whose output area is the fitted picture in cover scaling).
struct MovieBox {
  int64_t x, y, width, height;
};
MovieBox Movie_DshowBox(const int32_t r[4]);
MovieBox Movie_MciBox(const int32_t r[4]);
// What a window resize re-places the playing picture at.
MovieBox Movie_DshowReplaceBox(const int32_t r[4]);
MovieBox Movie_MciReplaceBox(const int32_t r[4]);
// The MPEG program-stream probe: 0 missing, 1 MPEG-1, 2 MPEG-2, 255 other.
int Movie_ProbeMpeg(const char* gamePath);
// The volume laws: hundredths of a decibel, and the device's 0..1000.
int32_t Movie_DshowVolume(int32_t v);
int32_t Movie_MciVolume(int32_t v);

int Movie_DshowPlay(PlatWindow* owner, const char* file, int x, int y, int width, int height, int32_t volume);
int Movie_DshowPlaceWindow(int x, int y, int width, int height);
int Movie_DshowSetRect(int x, int y, int width, int height);
void Movie_DshowApplyVolume(int32_t v);
void Movie_DshowSetVolume(int32_t v);
void Movie_DshowStop();
int Movie_DshowOnEvent();
void Movie_DshowRelease();
int Movie_MciPlay(PlatWindow* window, const char* file, int x, int y, int width, int height);
void Movie_MciSetRect(int x, int y, int width, int height);
void Movie_MciStop();
void Movie_MciClose();
void Movie_MciSetVolume(int32_t v);
// The last string command sent to the movie device (tests).
const char* Movie_MciLastCommand();

// The window procedure's movie messages: 0 when handled as the default.
void Wnd_OnGraphEvent();
void Wnd_OnMciNotify(uintptr_t wParam);

// Once per frame: re-places the picture when the window's geometry changed,
// advances the players, draws their pictures (again, when the engine has
// just presented) and raises their end messages.
void Movie_Pump(bool enginePresented);

// ---- Theora movies ----
extern uint8_t g_ogvPlaying;
extern uint32_t g_ogvStartTime;
extern uint32_t g_ogvFrame;
extern uint32_t g_ogvFrameCount;
extern TreeNode* g_ogvTarget;
extern uint32_t* g_ogvFrameBuffer;
extern uint32_t** g_ogvRows;
extern int32_t g_ogvWidth, g_ogvHeight;
extern uint8_t* g_ogvData;
extern uint32_t g_ogvDataSize;

int Cmd_OgvPlay();
int Cmd_OgvStop();
int Cmd_OgvQuery();
int Cmd_FetchArgsOnly();

int Movie_LoadTheoraLib();
void Movie_UnloadTheora();
int Movie_OpenOgv(const char* fileName);
int Movie_ShowOgvFrame(TreeNode* target);
void Movie_ShowOgvFrame();   // on g_ogvTarget (the frame tick)
void Movie_CloseOgv();
int Movie_OgvAllocFrame(int width, int height);
// The library's callbacks.
uint32_t Movie_OgvRead(const void* data, void* dst, uint32_t offset, uint32_t length);
uint32_t Movie_OgvSize();
void* Movie_OgvRow(void* context, int n);
int Movie_OgvResize(void* context, int width, int height);
// A graphics object goes away: a movie never writes into it again.
void Movie_ForgetNode(TreeNode* node);

void Flash_Release();
