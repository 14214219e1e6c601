// The file-read, image-decode and preload threads.
//
// The file-read and decode threads each serve one request slot: the requester
// fills it, wakes the thread and waits until it is done, so a load is
// synchronous for the caller (frame-thread mode pumps window messages while
// the threads report in g_threadWaiting that they wait). Before the threads
// run, and after they were stopped, a request is served on the caller's
// thread. The preload thread works through a ring of requests into four
// caches of decoded images.
//
// Locks: the resource lock serialises the users of the file-read slot, the
// decode lock the users of the decode slot, the preload lock guards the ring
// and the caches. Only the preload lock is ever taken inside the resource
// lock; no lock is held while waiting for a thread that takes the same lock.
#pragma once
#include <cstddef>
#include <cstdint>

#include "resources/pack.h"  // ResFileRecord

struct CgRecord;

// ---- start and stop (start-up and shutdown) ----
// Also installs the image loader of the graphics records (Io_InstallImageLoader).
void Img_StartDecodeThread();
void Io_StartThread();
// Empties the ring and starts the preload thread, which ends by itself once
// g_quitRequested is set (its state byte goes 0 then 9 under the state lock).
void Preload_StartThread();
// Wake and join the file-read and decode threads; requests made afterwards
// run on the caller's thread. Io_StopThread also joins the preload thread
// (shutdown calls it once that thread has ended).
void Io_StopThread();
void Img_StopDecodeThread();
// Waits for a started preload thread to end (after g_quitRequested).
void Preload_JoinThread();

// Points the graphics records' image loader at the locator, the file-read
// thread and the decode thread.
void Io_InstallImageLoader();

// ---- file-read thread ----
// The reader's status: 0, or the negative status of Io_ReadLooseFile or
// Pack_ReadEntry. After a failure the record holds no buffer.
int Io_RequestLooseFile(ResFileRecord* rec, const char* path);
int Io_RequestPackEntry(ResFileRecord* rec, const char* name);
// Reads a whole loose file into the record: 0, or -3 with a box shown.
int Io_ReadLooseFile(ResFileRecord* rec, const char* path);

// ---- decode thread ----
// A decoder turns the file bytes into the target's pixels (size, pixel
// buffer, has-alpha): 0, 101 (reported here as out of memory), 102 (reported
// here as a bad image), or another nonzero result it reported itself. It
// never frees the file bytes.
typedef int (*ImgDecodeFn)(const ResFileRecord* file, CgRecord* target, const char* name);
constexpr int IMG_DECODER_SLOTS = 11;  // by file type code
void Img_SetDecoder(int fileType, ImgDecodeFn fn);
// Hands the record's bytes to the decode thread and waits for the decode.
// The bytes belong to the decode side from here on and are freed (the
// record's data is cleared). 0 decoded; nonzero the decode failed (reported).
int Img_RequestDecode(const char* name, ResFileRecord* rec, CgRecord* target, int32_t fileType);
// Fills the decoder table with the engine's decoders (start-up).
void Img_InstallDecoders();

// ---- preload ----
constexpr int PRELOAD_RING_SIZE = 1024;
constexpr int PRELOAD_CACHES = 4;
constexpr int PRELOAD_CACHE_ENTRIES = 128;
// Producer side (command 20): queues a name for a cache. False when the ring
// is full, the cache number is out of range or the name does not fit; the
// request is then dropped.
bool Preload_Enqueue(const char* name, int cache);
void Preload_ClearQueue();
int Preload_QueueCount();
int Preload_CacheCount(int cache);
// The name of an entry (oldest first), empty past the end (tests, tools).
bool Preload_CacheEntryName(int cache, int entry, char* out, size_t outSize);
// One round of the preload thread without its sleep: serves the oldest
// request; 1 when there was one.
int Preload_ServeOne();
// 4 with the record pointing at the entry, or 0.
int Res_FindInPreload(ResFileRecord* rec, const char* name);
// Loads and decodes one image into a cache: 0 (also when not found), -1
// error, 1 no memory.
int Preload_LoadOne(int cache, const char* name, uint8_t kind);
// Copies a cached image into the target: 0; -3 after a report; -4 the entry
// is no longer cached (evicted since the lookup; nothing shown).
int Preload_CopyToLayer(const ResFileRecord* rec, CgRecord* target, const char* name);
// Frees every cached image and empties the ring (tests; the engine keeps the
// caches for the whole run).
void Preload_ResetForTest();
