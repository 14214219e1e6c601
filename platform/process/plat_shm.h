// Named shared memory between this process and programs it starts (POSIX
// shared-memory objects). Objects are private to the user: created exclusively
// with mode 0600, and an existing object is opened only when it belongs to
// this user and nobody else has access to it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct PlatShm;

enum PlatShmError : int {
  PLAT_SHM_OK = 0,
  PLAT_SHM_EXISTS = 1,    // an object of that name is already there
  PLAT_SHM_NO_SPACE = 2,  // the size cannot be reserved
  PLAT_SHM_FAILED = 3,    // any other failure (bad name, refused, ...)
};

// Creates a new object of `size` bytes (zero-filled, space reserved up front,
// so touching it later cannot fail). `name` has no leading '/'. Null on
// failure; *error (may be null) tells why.
PlatShm* Plat_ShmCreate(const char* name, uint64_t size, PlatShmError* error);
// Opens an existing object for reading and writing; null when it is missing,
// not this user's, or open to group or others.
PlatShm* Plat_ShmOpen(const char* name);
// Size of the object as it is now (0 when it cannot be read).
uint64_t Plat_ShmSize(PlatShm* shm);
// Maps the whole object (read and write); the same view while mapped. Null
// when it cannot be mapped or is empty.
void* Plat_ShmMap(PlatShm* shm);
// Size of the current view (0 when not mapped).
uint64_t Plat_ShmMappedSize(PlatShm* shm);
void Plat_ShmUnmap(PlatShm* shm);
// Unmaps when mapped, closes and frees the handle. Null is ignored.
void Plat_ShmClose(PlatShm* shm);
// Removes the name (mapped views stay valid). False when there was nothing to
// remove or it could not be removed (another user's object).
bool Plat_ShmUnlink(const char* name);

// The user whose objects this process creates and opens (the effective uid).
uint32_t Plat_UserId();

// The object name actually used: "/" + name + the suffix below.
std::string Plat_ShmFullName(const char* name);
// Tests: a suffix appended to every name, so parallel runs do not meet.
// Null or empty removes it.
void Plat_ShmSetNameSuffix(const char* suffix);
