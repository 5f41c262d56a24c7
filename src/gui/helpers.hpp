#pragma once
// Window helpers every window of the desktop program uses: named fonts with their fallbacks, the
// one font scale that follows the main window's width, dialog sizes, button widths for Chinese
// text, wheel steps, the application icon and the themed styles. The pure parts take plain values
// so they are tested without a display; the rest runs on the UI thread.
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gui/tk/interp.hpp"

namespace dorvane::gui {

// The folder the program's assets are looked up in (assets/icon.png, ...): the folder of the
// running executable.
std::filesystem::path HERE();
std::filesystem::path ICON();
std::filesystem::path ICON_ICO();
std::filesystem::path QRCODE();
std::filesystem::path MINIAPP_QRCODE();

// The named fonts and the scale in force. One per root window, passed to whoever sizes things.
struct Look {
  std::vector<std::pair<std::string, int>> _FONTS;  // named font -> base size in points
  double _CUR_SCALE = 1.0;
  std::string _app_icon_ref;  // the icon photo image, kept alive with the window
  // Designed family -> the family in use (KaiTi, Microsoft YaHei), for the few fixed fonts.
  std::map<std::string, std::string> families;
  // A fixed font (not scaled): the resolved family at a size, optionally bold.
  std::string fixed_font(const std::string& designed_family, int size, bool bold = false) const;
};

// Scroll units for a wheel delta (positive scrolls down); 0 for an absent or zero delta.
int _wheel_steps(std::optional<long> delta);
// The packaged program (the build option DORVANE_PACKAGED), not a development build.
bool _is_frozen_exe();
// The Windows reading of "packaged": an executable named *.exe that is not a development host.
bool is_frozen_exe_name(const std::string& exe_file_name);
// Width in Latin character units (wide CJK / full-width characters count 2), at least 6.
int _btn_display_width(const std::string& text, int pad = 2);

// The family to ask for on `os` ("Linux", "Darwin", "Windows") given the installed families.
std::string _resolve(const std::string& fam, const std::set<std::string>& installed, const std::string& os);
// The factor clamped to 0.8 .. 1.0, and a base size at that factor (half to even, at least 9).
double clamp_scale(double factor);
int scaled_font_size(int base, double clamped_factor);
// A dialog's geometry "%dx%d" at `scale`, never below 420 x 380.
std::string _geo(int w, int h, double scale);

void _init_fonts(tk::Interp& tk, Look& look);
void _apply_scale(tk::Interp& tk, Look& look, double factor);
void _apply_app_icon(tk::Interp& tk, Look& look, const std::string& win, bool as_default);
void _register_app_styles(tk::Interp& tk);

}  // namespace dorvane::gui
