// The top-level windows an engine process shows on the virtual display, as a
// window manager sees them: found by the process id SDL puts on each window.
#pragma once
#ifdef ZT_TEST_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <thread>

#include "tests/app/engine_process.h"

inline int EngineWindows_IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

struct EngineWindows {
  Display* display = nullptr;
  EngineWindows() {
    XSetErrorHandler(EngineWindows_IgnoreXErrors);   // a window may go while it is looked at
    // The virtual server resets when its last client leaves and refuses
    // connections for that moment.
    const char* name = getenv("DISPLAY");
    if (name && *name)
      WaitForEvent([&] { return (display = XOpenDisplay(nullptr)) != nullptr; }, EVENT_CEILING_MS, 20);
  }
  ~EngineWindows() {
    if (display) XCloseDisplay(display);
  }
  EngineWindows(const EngineWindows&) = delete;
  EngineWindows& operator=(const EngineWindows&) = delete;
  // The first shown top-level window of the process other than `except`, or 0.
  // Under a window manager a top-level window is a child of its frame, so
  // the frames are searched too (a frame is viewable while its window is).
  Window ShownWindowOf(pid_t pid, Window except = 0) {
    return Search(DefaultRootWindow(display), pid, except, 0);
  }
  Window Search(Window parentWindow, pid_t pid, Window except, int depth) {
    Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Window rootOut, parent, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(display, parentWindow, &rootOut, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; i++) {
      Atom type;
      int format;
      unsigned long items, after;
      unsigned char* prop = nullptr;
      if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                             &after, &prop) == Success &&
          prop && items == 1 && format == 32 && pid_t(*reinterpret_cast<unsigned long*>(prop)) == pid) {
        XWindowAttributes a;
        if (children[i] != except && XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable)
          found = children[i];
      } else if (depth < 2) {
        XWindowAttributes a;
        if (XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable)
          found = Search(children[i], pid, except, depth + 1);
      }
      if (prop) XFree(prop);
    }
    if (children) XFree(children);
    return found;
  }
  // The close a window manager sends when the player clicks the close box.
  void Close(Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, w, False, NoEventMask, &e);
    XFlush(display);
  }
  Window WaitForWindow(const Running& r, int timeoutMs, Window except = 0) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until && StillRunning(r)) {
      if (Window w = ShownWindowOf(r.pid, except)) return w;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
  }
};
#endif
