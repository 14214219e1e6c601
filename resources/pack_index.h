// The pack index as start-up sees it.
#pragma once

// Registers the packs of the game folder and builds the index; nonzero when
// the game cannot start.
int Pack_BuildIndex();
