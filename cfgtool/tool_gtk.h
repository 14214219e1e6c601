// The desktop side of the tool: GTK message boxes and the dialog window.
#pragma once

struct PlatBackend;
struct ToolDialogHost;

const PlatBackend* ToolGtk_Backend();
const ToolDialogHost* ToolGtk_DialogHost();
