// SDL and the X libraries the desktop backend calls, loaded when that backend
// starts rather than with the program: a game run headless (tests, servers)
// never needs them, and they and what they pull in (sound servers, Wayland,
// input libraries) are a large part of its start-up. The backend includes
// this header instead of <SDL.h> and the X headers and calls them as usual;
// each name below is a slot of `g_sdl`, filled by `SdlApi_Load`, which the
// backend's start (and the sound device's) calls first.
#pragma once

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

// Every function used, with the library that exports it.
#define ZT_SDL_FUNCTIONS(X) \
  X(sdl, SDL_CloseAudioDevice) \
  X(sdl, SDL_CreateColorCursor) \
  X(sdl, SDL_CreateRGBSurfaceWithFormatFrom) \
  X(sdl, SDL_CreateRenderer) \
  X(sdl, SDL_CreateSystemCursor) \
  X(sdl, SDL_CreateTexture) \
  X(sdl, SDL_CreateWindow) \
  X(sdl, SDL_CreateWindowFrom) \
  X(sdl, SDL_Delay) \
  X(sdl, SDL_DestroyRenderer) \
  X(sdl, SDL_DestroyTexture) \
  X(sdl, SDL_DestroyWindow) \
  X(sdl, SDL_EventState) \
  X(sdl, SDL_FlashWindow) \
  X(sdl, SDL_FreeCursor) \
  X(sdl, SDL_FreeSurface) \
  X(sdl, SDL_GetClipboardText) \
  X(sdl, SDL_GetCurrentVideoDriver) \
  X(sdl, SDL_GetDesktopDisplayMode) \
  X(sdl, SDL_GetDisplayBounds) \
  X(sdl, SDL_GetDisplayMode) \
  X(sdl, SDL_GetDisplayName) \
  X(sdl, SDL_GetDisplayUsableBounds) \
  X(sdl, SDL_GetError) \
  X(sdl, SDL_GetGlobalMouseState) \
  X(sdl, SDL_GetKeyFromScancode) \
  X(sdl, SDL_GetKeyboardState) \
  X(sdl, SDL_GetModState) \
  X(sdl, SDL_GetMouseFocus) \
  X(sdl, SDL_GetMouseState) \
  X(sdl, SDL_GetNumDisplayModes) \
  X(sdl, SDL_GetNumVideoDisplays) \
  X(sdl, SDL_GetWindowBordersSize) \
  X(sdl, SDL_GetWindowData) \
  X(sdl, SDL_GetWindowFlags) \
  X(sdl, SDL_GetWindowFromID) \
  X(sdl, SDL_GetWindowID) \
  X(sdl, SDL_GetWindowPosition) \
  X(sdl, SDL_GetWindowSize) \
  X(sdl, SDL_GetWindowWMInfo) \
  X(sdl, SDL_HasClipboardText) \
  X(sdl, SDL_HideWindow) \
  X(sdl, SDL_InitSubSystem) \
  X(sdl, SDL_IsTextInputActive) \
  X(sdl, SDL_JoystickGetAttached) \
  X(sdl, SDL_JoystickGetAxis) \
  X(sdl, SDL_JoystickGetButton) \
  X(sdl, SDL_JoystickNumAxes) \
  X(sdl, SDL_JoystickNumButtons) \
  X(sdl, SDL_JoystickOpen) \
  X(sdl, SDL_MaximizeWindow) \
  X(sdl, SDL_MinimizeWindow) \
  X(sdl, SDL_NumJoysticks) \
  X(sdl, SDL_OpenAudioDevice) \
  X(sdl, SDL_PauseAudioDevice) \
  X(sdl, SDL_PollEvent) \
  X(sdl, SDL_PumpEvents) \
  X(sdl, SDL_PushEvent) \
  X(sdl, SDL_QuitSubSystem) \
  X(sdl, SDL_RaiseWindow) \
  X(sdl, SDL_RegisterEvents) \
  X(sdl, SDL_RenderClear) \
  X(sdl, SDL_RenderCopy) \
  X(sdl, SDL_RenderPresent) \
  X(sdl, SDL_ResetKeyboard) \
  X(sdl, SDL_RestoreWindow) \
  X(sdl, SDL_SetClipboardText) \
  X(sdl, SDL_SetCursor) \
  X(sdl, SDL_SetError) \
  X(sdl, SDL_SetHint) \
  X(sdl, SDL_SetRenderDrawColor) \
  X(sdl, SDL_SetTextInputRect) \
  X(sdl, SDL_SetTextureBlendMode) \
  X(sdl, SDL_SetWindowAlwaysOnTop) \
  X(sdl, SDL_SetWindowBordered) \
  X(sdl, SDL_SetWindowData) \
  X(sdl, SDL_SetWindowFullscreen) \
  X(sdl, SDL_SetWindowHitTest) \
  X(sdl, SDL_SetWindowIcon) \
  X(sdl, SDL_SetWindowMaximumSize) \
  X(sdl, SDL_SetWindowMinimumSize) \
  X(sdl, SDL_SetWindowOpacity) \
  X(sdl, SDL_SetWindowPosition) \
  X(sdl, SDL_SetWindowResizable) \
  X(sdl, SDL_SetWindowSize) \
  X(sdl, SDL_SetWindowTitle) \
  X(sdl, SDL_ShowCursor) \
  X(sdl, SDL_ShowWindow) \
  X(sdl, SDL_StartTextInput) \
  X(sdl, SDL_StopTextInput) \
  X(sdl, SDL_UpdateTexture) \
  X(sdl, SDL_WaitEventTimeout) \
  X(sdl, SDL_WarpMouseGlobal) \
  X(sdl, SDL_WarpMouseInWindow) \
  X(sdl, SDL_free) \
  X(x11, XCloseDisplay) \
  X(x11, XCreateSimpleWindow) \
  X(x11, XDestroyWindow) \
  X(x11, XFlush) \
  X(x11, XFree) \
  X(x11, XGetSelectionOwner) \
  X(x11, XGetWindowAttributes) \
  X(x11, XGetWindowProperty) \
  X(x11, XInternAtom) \
  X(x11, XMapWindow) \
  X(x11, XMoveResizeWindow) \
  X(x11, XOpenDisplay) \
  X(x11, XQueryPointer) \
  X(x11, XReconfigureWMWindow) \
  X(x11, XSelectInput) \
  X(x11, XSetErrorHandler) \
  X(x11, XSync) \
  X(x11, XTranslateCoordinates) \
  X(xext, XShapeCombineMask) \
  X(xext, XShapeCombineRectangles) \
  X(xext, XShapeQueryExtension)

// A table of function pointers generated from the list above, one slot per entry, in list order.
// SdlApi_Load expands the same list to fill it, so a slot cannot exist without a lookup for it.
// One listed name that the installed library does not export fails the whole load, so adding a
// function also raises what a machine must have installed.
struct PlatSdlApi {
// The slot takes its type from the header's own declaration, so calls through it are checked like
// direct ones: SDL_Delay becomes a void (*)(Uint32) named SDL_Delay. The leading :: picks the
// global function and not the member of the same name being declared. The decltype operand is
// never evaluated, so no reference to the library's symbol reaches the linker. The lib argument
// matters only to the loader.
#define ZT_SDL_SLOT(lib, name) decltype(&::name) name;
  // This expansion has to come before the #defines below. With those in force, each name would
  // turn into (g_sdl.name) inside the slot macro and the struct would not compile. No semicolon
  // follows because each slot brings its own.
  ZT_SDL_FUNCTIONS(ZT_SDL_SLOT)
#undef ZT_SDL_SLOT
};
// All slots are null until SdlApi_Load succeeds, and a call through a null slot crashes. The
// loader fills a local copy and assigns it here only when every lookup worked, so a failed load
// leaves no half-filled table. After that nothing in the loader writes to it again, so threads
// that have been through SdlApi_Load can read it without a lock.
extern PlatSdlApi g_sdl;

// Loads the libraries once and fills every slot; false (and the slots left
// empty) when a library or a function is missing, so the backend does not
// start, as on a machine without a display. Safe from any thread.
bool SdlApi_Load();

#ifndef ZT_SDL_LOADER
// From here on the plain names lead to the slots. The loader defines ZT_SDL_LOADER to skip this
// block, since it writes api.name and would otherwise get api.(g_sdl.name). The macros take no
// parameters, so a name also works as a plain value, and the name inside the replacement is not
// expanded again. A function added to the list needs a line here too; without it, calls still
// compile but refer to the library directly, which brings back the link-time dependency the table
// avoids.
#define SDL_CloseAudioDevice (g_sdl.SDL_CloseAudioDevice)
#define SDL_CreateColorCursor (g_sdl.SDL_CreateColorCursor)
#define SDL_CreateRGBSurfaceWithFormatFrom (g_sdl.SDL_CreateRGBSurfaceWithFormatFrom)
#define SDL_CreateRenderer (g_sdl.SDL_CreateRenderer)
#define SDL_CreateSystemCursor (g_sdl.SDL_CreateSystemCursor)
#define SDL_CreateTexture (g_sdl.SDL_CreateTexture)
#define SDL_CreateWindow (g_sdl.SDL_CreateWindow)
#define SDL_CreateWindowFrom (g_sdl.SDL_CreateWindowFrom)
#define SDL_Delay (g_sdl.SDL_Delay)
#define SDL_DestroyRenderer (g_sdl.SDL_DestroyRenderer)
#define SDL_DestroyTexture (g_sdl.SDL_DestroyTexture)
#define SDL_DestroyWindow (g_sdl.SDL_DestroyWindow)
// SDL's SDL_GetEventState is itself a macro over this function, so it goes through the slot as
// well and needs no entry of its own.
#define SDL_EventState (g_sdl.SDL_EventState)
#define SDL_FlashWindow (g_sdl.SDL_FlashWindow)
#define SDL_FreeCursor (g_sdl.SDL_FreeCursor)
#define SDL_FreeSurface (g_sdl.SDL_FreeSurface)
// The string returned belongs to the caller and goes back through SDL_free, not the program's own
// free.
#define SDL_GetClipboardText (g_sdl.SDL_GetClipboardText)
#define SDL_GetCurrentVideoDriver (g_sdl.SDL_GetCurrentVideoDriver)
#define SDL_GetDesktopDisplayMode (g_sdl.SDL_GetDesktopDisplayMode)
#define SDL_GetDisplayBounds (g_sdl.SDL_GetDisplayBounds)
#define SDL_GetDisplayMode (g_sdl.SDL_GetDisplayMode)
#define SDL_GetDisplayName (g_sdl.SDL_GetDisplayName)
#define SDL_GetDisplayUsableBounds (g_sdl.SDL_GetDisplayUsableBounds)
// Of no use for explaining a failed SdlApi_Load, as this slot is then null too; the false result
// is all there is.
#define SDL_GetError (g_sdl.SDL_GetError)
#define SDL_GetGlobalMouseState (g_sdl.SDL_GetGlobalMouseState)
#define SDL_GetKeyFromScancode (g_sdl.SDL_GetKeyFromScancode)
#define SDL_GetKeyboardState (g_sdl.SDL_GetKeyboardState)
#define SDL_GetModState (g_sdl.SDL_GetModState)
#define SDL_GetMouseFocus (g_sdl.SDL_GetMouseFocus)
#define SDL_GetMouseState (g_sdl.SDL_GetMouseState)
#define SDL_GetNumDisplayModes (g_sdl.SDL_GetNumDisplayModes)
#define SDL_GetNumVideoDisplays (g_sdl.SDL_GetNumVideoDisplays)
#define SDL_GetWindowBordersSize (g_sdl.SDL_GetWindowBordersSize)
#define SDL_GetWindowData (g_sdl.SDL_GetWindowData)
#define SDL_GetWindowFlags (g_sdl.SDL_GetWindowFlags)
#define SDL_GetWindowFromID (g_sdl.SDL_GetWindowFromID)
#define SDL_GetWindowID (g_sdl.SDL_GetWindowID)
#define SDL_GetWindowPosition (g_sdl.SDL_GetWindowPosition)
#define SDL_GetWindowSize (g_sdl.SDL_GetWindowSize)
#define SDL_GetWindowWMInfo (g_sdl.SDL_GetWindowWMInfo)
#define SDL_HasClipboardText (g_sdl.SDL_HasClipboardText)
#define SDL_HideWindow (g_sdl.SDL_HideWindow)
// Loading only finds the functions. SDL itself is started by this call, which therefore comes
// after SdlApi_Load and before windows or devices are made.
#define SDL_InitSubSystem (g_sdl.SDL_InitSubSystem)
#define SDL_IsTextInputActive (g_sdl.SDL_IsTextInputActive)
#define SDL_JoystickGetAttached (g_sdl.SDL_JoystickGetAttached)
#define SDL_JoystickGetAxis (g_sdl.SDL_JoystickGetAxis)
#define SDL_JoystickGetButton (g_sdl.SDL_JoystickGetButton)
#define SDL_JoystickNumAxes (g_sdl.SDL_JoystickNumAxes)
#define SDL_JoystickNumButtons (g_sdl.SDL_JoystickNumButtons)
#define SDL_JoystickOpen (g_sdl.SDL_JoystickOpen)
#define SDL_MaximizeWindow (g_sdl.SDL_MaximizeWindow)
#define SDL_MinimizeWindow (g_sdl.SDL_MinimizeWindow)
#define SDL_NumJoysticks (g_sdl.SDL_NumJoysticks)
#define SDL_OpenAudioDevice (g_sdl.SDL_OpenAudioDevice)
#define SDL_PauseAudioDevice (g_sdl.SDL_PauseAudioDevice)
#define SDL_PollEvent (g_sdl.SDL_PollEvent)
#define SDL_PumpEvents (g_sdl.SDL_PumpEvents)
#define SDL_PushEvent (g_sdl.SDL_PushEvent)
// Shuts down a subsystem, not the library: the slots stay filled and the subsystem can be started
// again.
#define SDL_QuitSubSystem (g_sdl.SDL_QuitSubSystem)
#define SDL_RaiseWindow (g_sdl.SDL_RaiseWindow)
#define SDL_RegisterEvents (g_sdl.SDL_RegisterEvents)
#define SDL_RenderClear (g_sdl.SDL_RenderClear)
#define SDL_RenderCopy (g_sdl.SDL_RenderCopy)
#define SDL_RenderPresent (g_sdl.SDL_RenderPresent)
#define SDL_ResetKeyboard (g_sdl.SDL_ResetKeyboard)
#define SDL_RestoreWindow (g_sdl.SDL_RestoreWindow)
#define SDL_SetClipboardText (g_sdl.SDL_SetClipboardText)
#define SDL_SetCursor (g_sdl.SDL_SetCursor)
// Variadic functions keep their "..." in the slot's type, so format arguments pass through as
// usual.
#define SDL_SetError (g_sdl.SDL_SetError)
#define SDL_SetHint (g_sdl.SDL_SetHint)
#define SDL_SetRenderDrawColor (g_sdl.SDL_SetRenderDrawColor)
#define SDL_SetTextInputRect (g_sdl.SDL_SetTextInputRect)
#define SDL_SetTextureBlendMode (g_sdl.SDL_SetTextureBlendMode)
#define SDL_SetWindowAlwaysOnTop (g_sdl.SDL_SetWindowAlwaysOnTop)
#define SDL_SetWindowBordered (g_sdl.SDL_SetWindowBordered)
#define SDL_SetWindowData (g_sdl.SDL_SetWindowData)
#define SDL_SetWindowFullscreen (g_sdl.SDL_SetWindowFullscreen)
#define SDL_SetWindowHitTest (g_sdl.SDL_SetWindowHitTest)
#define SDL_SetWindowIcon (g_sdl.SDL_SetWindowIcon)
#define SDL_SetWindowMaximumSize (g_sdl.SDL_SetWindowMaximumSize)
#define SDL_SetWindowMinimumSize (g_sdl.SDL_SetWindowMinimumSize)
#define SDL_SetWindowOpacity (g_sdl.SDL_SetWindowOpacity)
#define SDL_SetWindowPosition (g_sdl.SDL_SetWindowPosition)
#define SDL_SetWindowResizable (g_sdl.SDL_SetWindowResizable)
#define SDL_SetWindowSize (g_sdl.SDL_SetWindowSize)
#define SDL_SetWindowTitle (g_sdl.SDL_SetWindowTitle)
#define SDL_ShowCursor (g_sdl.SDL_ShowCursor)
#define SDL_ShowWindow (g_sdl.SDL_ShowWindow)
#define SDL_StartTextInput (g_sdl.SDL_StartTextInput)
#define SDL_StopTextInput (g_sdl.SDL_StopTextInput)
#define SDL_UpdateTexture (g_sdl.SDL_UpdateTexture)
#define SDL_WaitEventTimeout (g_sdl.SDL_WaitEventTimeout)
#define SDL_WarpMouseGlobal (g_sdl.SDL_WarpMouseGlobal)
#define SDL_WarpMouseInWindow (g_sdl.SDL_WarpMouseInWindow)
#define SDL_free (g_sdl.SDL_free)
// The Xlib names start here. Xlib macros such as DefaultRootWindow read the Display structure
// directly and need no slot.
#define XCloseDisplay (g_sdl.XCloseDisplay)
#define XCreateSimpleWindow (g_sdl.XCreateSimpleWindow)
#define XDestroyWindow (g_sdl.XDestroyWindow)
#define XFlush (g_sdl.XFlush)
// Releases what Xlib allocated, such as the data XGetWindowProperty hands back.
#define XFree (g_sdl.XFree)
#define XGetSelectionOwner (g_sdl.XGetSelectionOwner)
#define XGetWindowAttributes (g_sdl.XGetWindowAttributes)
#define XGetWindowProperty (g_sdl.XGetWindowProperty)
#define XInternAtom (g_sdl.XInternAtom)
#define XMapWindow (g_sdl.XMapWindow)
#define XMoveResizeWindow (g_sdl.XMoveResizeWindow)
#define XOpenDisplay (g_sdl.XOpenDisplay)
#define XQueryPointer (g_sdl.XQueryPointer)
#define XReconfigureWMWindow (g_sdl.XReconfigureWMWindow)
#define XSelectInput (g_sdl.XSelectInput)
// The handler is one per process, shared with any other user of Xlib, and the call returns the
// previous one so that it can be put back.
#define XSetErrorHandler (g_sdl.XSetErrorHandler)
// X errors arrive late, so a temporary error handler catches those of earlier requests only if
// this runs before the old handler is restored.
#define XSync (g_sdl.XSync)
#define XTranslateCoordinates (g_sdl.XTranslateCoordinates)
#define XShapeCombineMask (g_sdl.XShapeCombineMask)
#define XShapeCombineRectangles (g_sdl.XShapeCombineRectangles)
// A filled slot shows only that libXext is installed here. Whether the X server supports shapes is
// a separate question, which this call answers.
#define XShapeQueryExtension (g_sdl.XShapeQueryExtension)
#endif
