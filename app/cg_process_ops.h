// Fills command 2's operation table (graphics/cmd_cg_process.h) with the
// engine's image routines; called once at start-up. The program binds it, as
// the routines come from graphics and from the off-screen device above it.
#pragma once

void CgProcess_InstallOps();
