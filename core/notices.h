// The notices of the libraries this program uses, shown by the "/info"
// option as each library's licence asks. The texts live in core/notices/ and
// are built into the program.
#pragma once
#include <string>
#include <vector>

// File names (paths or bare names) of the shared objects loaded in this
// process.
std::vector<std::string> App_LoadedObjects();
// The notice text for a process with these shared objects loaded: a heading
// line, then one section per library found among them, then the GNU LGPL
// when a library under it was found. ASCII only.
std::string App_LibraryNoticesFor(const std::vector<std::string>& loadedObjects);
// The embedded notice named by its file's stem ("zlib", "lgpl-2.1"), or null.
const char* App_NoticeText(const char* name);
// "/info": shows this process's notices in the error dialog titled "License
// Information" (echoed to standard error like every dialog) and ends the run
// as a fatal report does.
void App_ShowLibraryNotices();
