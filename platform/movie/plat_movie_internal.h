// What the movie layer's own files share.
#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>

struct PlatMovie;

// The one lock of the layer (recursive: an end handler runs under it).
std::recursive_mutex& PlatMovie_Lock();
