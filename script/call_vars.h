// The system variables that show a call's parameters and results to the
// script (ids 53 to 66): read from the running task's frame at its current
// call level, whose parameters are those of the call that entered it and
// whose results are those of the last call made from it.
#pragma once
#include <cstdint>

// Each returns false for an id it does not serve (the value is left alone).
bool Vm_CallVarInt(uint32_t id, int64_t index, int64_t* out);
bool Vm_CallVarFloat(uint32_t id, int64_t index, double* out);
// buffer holds 4096 bytes.
bool Vm_CallVarString(uint32_t id, int64_t index, char* buffer);
