#include "gui/helpers.hpp"

#include <sys/utsname.h>

#include <algorithm>
#include <cmath>
#include <system_error>

#include "base/files.hpp"
#include "base/num.hpp"
#include "base/text.hpp"
#include "gui/look.hpp"
#include "platform/desktop.hpp"

namespace dorvane::gui {

namespace fs = std::filesystem;

namespace {

fs::path running_executable() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : p;
}

std::string os_name() {
  struct utsname u {};
  if (uname(&u) != 0) return "";
  return u.sysname;
}

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

bool wide_code_point(char32_t c) {
  static constexpr std::pair<char32_t, char32_t> ranges[] = {
      {0x1100, 0x115F}, {0x2E80, 0xA4CF}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF},
      {0xFE30, 0xFE6F}, {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6}, {0x20000, 0x3FFFD},
  };
  for (const auto& [lo, hi] : ranges) {
    if (c >= lo && c <= hi) return true;
  }
  return false;
}

std::string str(std::string_view s) { return std::string(s); }

}  // namespace

fs::path HERE() {
  fs::path exe = running_executable();
  return exe.empty() ? fs::current_path() : exe.parent_path();
}
fs::path ICON() { return HERE() / "assets" / "icon.png"; }
fs::path ICON_ICO() { return HERE() / "assets" / "icon.ico"; }
fs::path QRCODE() { return HERE() / "assets" / "qrcode.png"; }
fs::path MINIAPP_QRCODE() { return HERE() / "assets" / "miniapp_qrcode.png"; }

int _wheel_steps(std::optional<long> delta) {
  const long d = delta.value_or(0);
  if (d == 0) return 0;
  double notches = std::abs(static_cast<double>(d)) / 120.0;
  if (notches < 1) notches = 1;  // a touch-pad delta of 40 still scrolls one notch
  const int n = static_cast<int>(num::round_half_even(notches));
  return d < 0 ? WHEEL_UNITS * n : -WHEEL_UNITS * n;
}

bool is_frozen_exe_name(const std::string& exe_file_name) {
  const std::string name = text::lower(exe_file_name);
  if (!text::ends_with(name, ".exe")) return false;
  for (std::string_view host : {"python", "pythonw", "py.exe", "pyw.exe"}) {
    if (text::starts_with(name, host)) return false;
  }
  return true;
}

// On this platform the packaged program is a build option, not an executable name.
bool _is_frozen_exe() { return platform::system_desktop().is_packaged(); }

int _btn_display_width(const std::string& text, int pad) {
  int w = 0;
  for (char32_t c : text::to_u32(text)) w += wide_code_point(c) ? 2 : 1;
  return std::max(6, w + pad);
}

std::string _resolve(const std::string& fam, const std::set<std::string>& installed, const std::string& os) {
  if (installed.count(fam)) return fam;
  std::string fallback;
  if (os == "Linux") fallback = fam == "KaiTi" ? "Noto Serif CJK SC" : "Noto Sans CJK SC";
  if (os == "Darwin") fallback = fam == "KaiTi" ? "STKaiti" : "PingFang SC";
  if (!fallback.empty() && installed.count(fallback)) return fallback;
  return fam;
}

double clamp_scale(double factor) { return std::max(0.8, std::min(1.0, factor)); }

int scaled_font_size(int base, double clamped_factor) {
  return std::max(9, static_cast<int>(num::round_half_even(base * clamped_factor)));
}

std::string _geo(int w, int h, double scale) {
  const long long gw = std::max<long long>(420, num::trunc(w * scale));
  const long long gh = std::max<long long>(380, num::trunc(h * scale));
  return std::to_string(gw) + "x" + std::to_string(gh);
}

void _init_fonts(tk::Interp& tk, Look& look) {
  const auto families = tk.call_list({"font", "families"});
  const std::set<std::string> installed(families.begin(), families.end());
  const std::string os = os_name();
  look._FONTS.clear();
  for (const auto& r : _FONT_BASE) {
    const std::string name = str(r.role);
    tk::Words cmd{"font", "create", name, "-family", _resolve(str(r.family), installed, os), "-size",
                  std::to_string(r.size)};
    if (r.bold) {
      cmd.push_back("-weight");
      cmd.push_back("bold");
    }
    tk.call(cmd);
    look._FONTS.emplace_back(name, r.size);
  }
  for (const char* fam : {"KaiTi", "Microsoft YaHei"}) look.families[fam] = _resolve(fam, installed, os);
}

std::string Look::fixed_font(const std::string& designed_family, int size, bool bold) const {
  auto it = families.find(designed_family);
  tk::Words spec{it == families.end() ? designed_family : it->second, std::to_string(size)};
  if (bold) spec.push_back("bold");
  return tk::list(spec);
}

void _apply_scale(tk::Interp& tk, Look& look, double factor) {
  look._CUR_SCALE = clamp_scale(factor);
  for (const auto& [font, base] : look._FONTS) {
    tk.call({"font", "configure", font, "-size", std::to_string(scaled_font_size(base, look._CUR_SCALE))});
  }
}

void _apply_app_icon(tk::Interp& tk, Look& look, const std::string& win, bool as_default) {
  try {
    // X11 cannot show a Windows icon file; there the photo is the icon.
    if (is_file(ICON_ICO()) && tk.call({"tk", "windowingsystem"}) == "win32") {
      tk::Words cmd{"wm", "iconbitmap", win};
      if (as_default) cmd.push_back("-default");
      cmd.push_back(files::to_utf8(ICON_ICO()));
      tk.call(cmd);
      return;
    }
    if (!is_file(ICON())) return;
    const std::string img = tk.call({"image", "create", "photo", "-file", files::to_utf8(ICON())});
    tk::Words cmd{"wm", "iconphoto", win};
    if (as_default) cmd.push_back("-default");
    cmd.push_back(img);
    tk.call(cmd);
    look._app_icon_ref = img;
  } catch (const std::exception&) {
    // The window keeps the toolkit's icon.
  }
}

void _register_app_styles(tk::Interp& tk) {
  try {
    tk.call({"ttk::style", "theme", "use", "clam"});
  } catch (const tk::TclError&) {
    // The styles are configured on the current theme.
  }
  const auto configure = [&](const std::string& style, const tk::Words& opts) {
    tk::Words cmd{"ttk::style", "configure", style};
    cmd.insert(cmd.end(), opts.begin(), opts.end());
    tk.call(cmd);
  };
  const auto map = [&](const std::string& style, const tk::Words& opts) {
    tk::Words cmd{"ttk::style", "map", style};
    cmd.insert(cmd.end(), opts.begin(), opts.end());
    tk.call(cmd);
  };
  configure("TButton", {"-font", str(F_BODY), "-padding", "12 6", "-background", "#eae3d3", "-foreground", str(INK)});
  configure("Primary.TButton",
            {"-font", str(F_BTN), "-padding", "12 10", "-background", str(CINNABAR), "-foreground", "white"});
  configure("Ghost.TButton",
            {"-font", str(F_SMALL), "-padding", "8 5", "-background", str(PANEL), "-foreground", str(ACCENT)});
  map("TButton", {"-background", tk::list({"active", "#ded6c2", "disabled", "#f0ece1"})});
  map("Primary.TButton", {"-background", tk::list({"active", str(CINNABAR_D), "disabled", "#c8a79f"}),
                          "-foreground", tk::list({"disabled", "#f5e9e6"})});
  map("Ghost.TButton", {"-background", tk::list({"active", "#efe9db", "disabled", "#f4f0e6"})});
  configure("Vertical.TScrollbar", {"-background", "#d5ccb8", "-troughcolor", str(PAPER), "-bordercolor", str(PAPER),
                                    "-arrowcolor", str(ACCENT), "-arrowsize", "10", "-gripcount", "0", "-width", "9"});
  map("Vertical.TScrollbar", {"-background", tk::list({"active", "#bfb39a", "pressed", str(ACCENT)})});
}

}  // namespace dorvane::gui
