// Fills command 2's operation table with the engine's image routines; called
// once at start-up.
#pragma once

void CgProcess_InstallOps();
