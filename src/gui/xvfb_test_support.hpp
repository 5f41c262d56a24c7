#pragma once
// What the window tests under xvfb share: screenshots into build/screenshots/ and pumping the
// event loop until something happened.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "base/process.hpp"
#include "gui/tk/interp.hpp"
#include "support/corpus.hpp"

namespace dorvane::gui::xvfb {

// A screenshot of the X window `window` ("root": the whole screen, else a window id such as
// `wm frame` gives) under `name`; returns its path.
inline std::filesystem::path screenshot(const std::string& name, const std::string& window = "root") {
  namespace fs = std::filesystem;
  const fs::path dir = testing::source_dir() / "build" / "screenshots";
  fs::path out = fs::exists(dir) || fs::create_directories(dir) ? dir / name : fs::path(name);
  process::Options opts;
  opts.timeout = std::chrono::seconds(120);
  const auto r = process::run({"import", "-window", window, out.string()}, opts);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return out;
}

// Runs events until `done` holds or the hang guard (far above any real wait) runs out.
inline bool pump_until(tk::Interp& tk, const std::function<bool()>& done,
                       std::chrono::milliseconds guard = std::chrono::seconds(60)) {
  const auto give_up = std::chrono::steady_clock::now() + guard;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    if (!tk.do_one_event(false)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Runs events for `span` (a window's own timers, such as a close one second later).
inline void pump_for(tk::Interp& tk, std::chrono::milliseconds span) {
  const auto until = std::chrono::steady_clock::now() + span;
  pump_until(tk, [&] { return std::chrono::steady_clock::now() >= until; }, span + std::chrono::seconds(60));
}

}  // namespace dorvane::gui::xvfb
