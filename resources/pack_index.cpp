#include "resources/pack_index.h"

// No pack is read yet: the game runs from loose files only.
int Pack_BuildIndex() { return 0; }
