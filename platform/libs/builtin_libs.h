// The built-in adapters, one per library, each over the codec it stands for.
// Each builds its export table on first call, so no lookup (even one made
// during static initialisation) can see the table before its pointers are set.
#pragma once
#include "platform/library/plat_library.h"

PlatBuiltinLibrary Lib_ZtZlb();
PlatBuiltinLibrary Lib_ZtSnp();
PlatBuiltinLibrary Lib_ZtPng();
PlatBuiltinLibrary Lib_ZtWbp();
PlatBuiltinLibrary Lib_Vazar();
