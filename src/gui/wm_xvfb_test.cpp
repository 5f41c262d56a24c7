// The window manager of the window tests, apart from the tests: Xlib's macros (None, Status, Bool)
// stay out of every other file.
#include <X11/Xlib.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "gui/xvfb_test_support.hpp"

namespace dorvane::gui::xvfb {

pid_t start_window_manager() {
  pid_t pid = 0;
  char* const args[] = {const_cast<char*>("openbox"), const_cast<char*>("--sm-disable"), nullptr};
  if (posix_spawnp(&pid, "openbox", nullptr, nullptr, args, environ) != 0) return 0;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return pid;
  // The manager owns the screen once the root window names its check window.
  const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  for (int i = 0; i < 600; ++i) {  // a hang guard of one minute
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, rest = 0;
    unsigned char* data = nullptr;
    const bool up = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, AnyPropertyType, &type, &format,
                                       &n, &rest, &data) == Success &&
                    n > 0;
    if (data) XFree(data);
    if (up) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  XCloseDisplay(d);
  return pid;
}

Rect frame_rect(const std::string& frame_id) {
  Rect r;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return r;
  const Window w = static_cast<Window>(std::stoul(frame_id, nullptr, 0));
  Window root = 0, child = 0;
  int x = 0, y = 0;
  unsigned int width = 0, height = 0, border = 0, depth = 0;
  if (XGetGeometry(d, w, &root, &x, &y, &width, &height, &border, &depth)) {
    XTranslateCoordinates(d, w, root, 0, 0, &x, &y, &child);
    r = {x, y, static_cast<int>(width + 2 * border), static_cast<int>(height + 2 * border)};
  }
  XCloseDisplay(d);
  return r;
}

}  // namespace dorvane::gui::xvfb
