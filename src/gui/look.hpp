#pragma once
// The desktop program's constants: palette, font roles, scrolling and identity. The maker's
// contact data are settings (update_check/settings.hpp). Widgets take a role name ("F_BODY") as
// their font, never a literal font.
#include <array>
#include <string_view>

namespace dorvane::gui {

// Palette (Tk colour strings).
inline constexpr std::string_view PAPER = "#f6f2ea";
inline constexpr std::string_view PANEL = "#fdfbf6";
inline constexpr std::string_view INK = "#222222";
inline constexpr std::string_view BODY = "#444444";
inline constexpr std::string_view MUTED = "#666666";
inline constexpr std::string_view LINE = "#e0d9c8";
inline constexpr std::string_view ACCENT = "#46586f";
inline constexpr std::string_view CINNABAR = "#9e4233";
inline constexpr std::string_view CINNABAR_D = "#8a382b";
inline constexpr std::string_view OKC = "#5f7d5c";
inline constexpr std::string_view ERRC = "#a0402f";
inline constexpr std::string_view RUN = ACCENT;

// Every scrolling canvas scrolls in units of WHEEL_INCREMENT pixels, WHEEL_UNITS a wheel notch.
inline constexpr int WHEEL_INCREMENT = 20;
inline constexpr int WHEEL_UNITS = 2;

struct FontRole {
  std::string_view role;    // also the name of the Tk named font
  std::string_view family;  // as designed; resolved against the installed families
  int size;                 // points
  bool bold;
};

inline constexpr std::array<FontRole, 12> _FONT_BASE{{
    {"F_TITLE", "KaiTi", 20, true},
    {"F_HDR", "KaiTi", 13, true},
    {"F_BODY", "Microsoft YaHei", 12, false},
    {"F_SMALL", "Microsoft YaHei", 10, false},
    {"F_SMALL_B", "Microsoft YaHei", 10, true},
    {"F_BTN", "Microsoft YaHei", 12, true},
    {"F_STAT", "KaiTi", 12, false},
    {"F_SUBTITLE", "Microsoft YaHei", 11, false},
    {"F_CARD_HDR", "KaiTi", 13, true},
    {"F_FOOT", "Microsoft YaHei", 10, false},
    {"F_DIALOG_TITLE", "KaiTi", 14, true},
    {"F_ICON", "KaiTi", 12, true},
}};

inline constexpr std::string_view F_TITLE = "F_TITLE";
inline constexpr std::string_view F_HDR = "F_HDR";
inline constexpr std::string_view F_BODY = "F_BODY";
inline constexpr std::string_view F_SMALL = "F_SMALL";
inline constexpr std::string_view F_SMALL_B = "F_SMALL_B";
inline constexpr std::string_view F_BTN = "F_BTN";
inline constexpr std::string_view F_STAT = "F_STAT";
inline constexpr std::string_view F_SUBTITLE = "F_SUBTITLE";
inline constexpr std::string_view F_CARD_HDR = "F_CARD_HDR";
inline constexpr std::string_view F_FOOT = "F_FOOT";
inline constexpr std::string_view F_DIALOG_TITLE = "F_DIALOG_TITLE";
inline constexpr std::string_view F_ICON = "F_ICON";

// Identity and scaling.
inline constexpr std::string_view APP_VERSION = "1.1.50";
inline constexpr int BASE_W = 900;

// The maker's contact line in the footer.
inline constexpr std::string_view FOOTER_CONTACT = "问题与建议请点上方「反 馈」";

// Shown when the window toolkit cannot be started.
inline constexpr std::string_view TK_MISSING_TEXT =
    "无法启动：当前环境缺少 Tk 图形库。\n\n"
    "请使用官方安装包重新安装运行环境（勾选 tcl/tk 组件），\n"
    "或下载本软件官方发布的 Windows / macOS / Linux 版本。";

}  // namespace dorvane::gui
