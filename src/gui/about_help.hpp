#pragma once
// The About and Help windows and the three layout pieces any window may use: a link label that
// opens the maker's site, a vertically scrolling container, and a label whose wrap length follows
// its container's width. UI thread only.
#include <string>

#include "gui/helpers.hpp"
#include "gui/tk/interp.hpp"
#include "platform/desktop.hpp"
#include "update_check/settings.hpp"

namespace dorvane::gui {

// What the information windows read: the toolkit, the fonts in force, the maker's settings (read
// while a window is built) and the desktop that opens the site.
struct InfoContext {
  tk::Interp& tk;
  const Look& look;
  const update_check::OnlineSettings& settings;
  platform::Desktop& desktop;
};

// Creates (does not place) the link label `parent`.`name`. A click opens OFFICIAL_SITE when it
// is an https address; any failure is silent.
std::string _site_label(const InfoContext& ctx, const std::string& parent, const std::string& name,
                        const std::string& text, const std::string& bg = "#f6f2ea");

// Grids a canvas (row 0, column 0) and its scroll bar (column 1) into `parent` and returns the
// inner frame to pack content into. Wheel turns anywhere in `parent` scroll this canvas only.
std::string _scroll_frame(tk::Interp& tk, const std::string& parent, const std::string& bg = "#f6f2ea");

// From the container's next usable size report on, the label wraps at its width less 2·padx and
// extra. Returns lbl.
std::string _auto_wrap(tk::Interp& tk, const std::string& lbl, const std::string& container, int padx,
                       int extra = 0);

// Each call opens one more non-modal window over `parent` and returns its path.
std::string show_about(const InfoContext& ctx, const std::string& parent);
std::string show_help(const InfoContext& ctx, const std::string& parent);

}  // namespace dorvane::gui
