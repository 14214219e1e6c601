// Save data as start-up and shutdown see it.
#pragma once

void Save_ResetMemStreams();
void Save_FreeRecordBuffer(int index);   // -1 frees every record buffer
