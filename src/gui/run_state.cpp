/*
 * Works out what the main window shows from plain values: opening size, font factor, status bar
 * and how far the body scrolls. Of these four, just the resize tracker keeps anything between
 * calls. The RunState methods tie its text variables to Tcl, collect diagnostic lines and copy out
 * a worker's inputs.
 */
#include "gui/run_state.hpp"

#include <algorithm>
#include <cmath>

#include "base/files.hpp"
#include "base/num.hpp"
#include "base/text.hpp"
#include "gui/helpers.hpp"
#include "gui/look.hpp"

namespace dorvane::gui {

void RunState::bind_vars(tk::Interp& tk) {
  thesis_path.bind(tk, "::dorvane::thesis_path");
  template_path.bind(tk, "::dorvane::template_path");
  profile_path.bind(tk, "::dorvane::profile_path");
  author_var.bind(tk, "::dorvane::author_var");
  status_var.bind(tk, "::dorvane::status_var");
  input_mode.bind(tk, "::dorvane::input_mode");
}

void RunState::_debug(const std::string& text) {
  std::lock_guard<std::mutex> lock(_msgs_mu);
  _msgs.push_back(text);
  while (_msgs.size() > 200) _msgs.pop_front();
}

// The braces fill WorkerInputs by position, and five of its six fields are strings, so a swapped
// pair would still compile.
WorkerInputs RunState::snapshot() const {
  return {thesis_paths,     template_path.get(), profile_path.get(), text::strip(author_var.get()),
          _fix_mode,        input_mode.get()};
}

WindowPlan initial_window(int screen_w, int screen_h) {
  WindowPlan p;
  p.width = static_cast<int>(std::min<long long>(1180, num::trunc(0.86 * screen_w)));
  p.height = static_cast<int>(std::min<long long>(880, num::trunc(0.88 * screen_h)));
  p.zoomed = screen_w >= 1440 && screen_h >= 900;
  p.min_width = std::min(1040, p.width);
  p.min_height = std::min(660, p.height);
  return p;
}

std::optional<double> ResizeTracker::on_width(int width) {
  if (width < 60) return std::nullopt;
  const double factor = static_cast<double>(width) / BASE_W;
  // The comparison is with the last factor applied, not the last one seen, so a slow drag adds up:
  // on a base of 900, 900 to 910 is skipped, but 920 is 0.022 away and rescales.
  if (_last_scale && std::abs(factor - *_last_scale) < 0.02) return std::nullopt;
  _last_scale = factor;
  return factor;
}

BarView bar_view(const std::string& state, const std::string& hint) {
  const std::string idle_left = "就绪 · Dorvane·导师版 v" + std::string(APP_VERSION) + " · 本机处理";
  if (state == "idle") return {std::string(OKC), idle_left, "请按步骤操作"};
  if (state == "running") return {std::string(RUN), "处理中…", hint.empty() ? "正在处理" : hint};
  if (state == "done") return {std::string(OKC), "已完成", hint.empty() ? "可再处理一篇" : hint};
  if (state == "error") return {std::string(ERRC), "出错", "请重试或联系客服"};
  return {std::string(MUTED), idle_left, "请按步骤操作"};
}

int body_scroll_units(const WheelEvent& e) {
  // A dialog's widgets never move the main window's body under it.
  if (!e.in_main_window) return 0;
  const bool self_scrolling = e.widget_class == "Text" || e.widget_class == "Listbox" || e.widget_class == "Canvas";
  // The body is itself a Canvas, so the class test alone would keep it from scrolling.
  if (self_scrolling && !e.is_body_canvas) return 0;
  return _wheel_steps(e.delta);
}

}  // namespace dorvane::gui
