// Save data is not built yet: there are no buffers to reset or free.
#include "resources/save_data.h"

void Save_ResetMemStreams() {}
void Save_FreeRecordBuffer(int) {}
