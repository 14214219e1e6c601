// The pack index as start-up sees it.
#pragma once
#include "resources/pack.h"

// Registers the packs of the game folder (or the pack appended to the engine
// file) and builds the index; nonzero when the game cannot start.
int Pack_BuildIndex();
