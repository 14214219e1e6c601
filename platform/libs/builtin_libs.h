// The built-in adapters, one per library, each over the codec it stands for.
#pragma once
#include "platform/plat_library.h"

PlatBuiltinLibrary Lib_ZtZlb();
PlatBuiltinLibrary Lib_ZtSnp();
PlatBuiltinLibrary Lib_ZtPng();
PlatBuiltinLibrary Lib_ZtWbp();
