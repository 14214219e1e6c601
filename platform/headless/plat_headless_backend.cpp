#include "platform/plat_backend.h"

static const PlatBackend s_headless = {"headless", nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr,    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

const PlatBackend* Plat_HeadlessBackend() { return &s_headless; }
