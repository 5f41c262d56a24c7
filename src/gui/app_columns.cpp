// The two working columns of the body. Until the file pickers and the wizard are built, each
// column shows its card with its header and caption and says that its controls are still to come;
// nothing is restored at start-up.
#include <string>

#include "gui/app.hpp"
#include "gui/look.hpp"

namespace dorvane::gui {

namespace {

void placeholder_card(App& app, const std::string& parent, const std::string& title, const std::string& caption) {
  auto& tk = app.tk;
  const std::string panel(PANEL);
  const std::string card = parent + ".card", hdr = card + ".hdr";
  tk.call({"frame", card, "-background", panel, "-highlightthickness", "1", "-highlightbackground", std::string(LINE),
           "-highlightcolor", std::string(LINE)});
  tk.call({"pack", card, "-fill", "both", "-expand", "1"});
  tk.call({"frame", hdr, "-background", panel});
  tk.call({"pack", hdr, "-fill", "x", "-padx", "14", "-pady", "12 6"});
  tk.call({"frame", hdr + ".accent", "-width", "4", "-height", "15", "-background", std::string(ACCENT)});
  tk.call({"pack", hdr + ".accent", "-side", "left", "-padx", "0 7"});
  tk.call({"label", hdr + ".title", "-text", title, "-background", panel, "-foreground", std::string(INK), "-font",
           std::string(F_CARD_HDR)});
  tk.call({"pack", hdr + ".title", "-side", "left"});
  tk.call({"label", card + ".pending", "-text", "此处的操作尚未完成，暂不可用。", "-background", panel, "-foreground",
           std::string(MUTED), "-font", std::string(F_SMALL), "-anchor", "w"});
  tk.call({"pack", card + ".pending", "-fill", "x", "-padx", "14", "-pady", "8"});
  tk.call({"label", card + ".caption", "-text", caption, "-background", panel, "-foreground", "#b8b0a0", "-font",
           std::string(F_FOOT)});
  tk.call({"pack", card + ".caption", "-side", "bottom", "-pady", "0 8"});
}

}  // namespace

void App::_build_left(const std::string& parent) { placeholder_card(*this, parent, "文件选择", "壹 · 选择"); }

void App::_build_right(const std::string& parent) { placeholder_card(*this, parent, "处理步骤", "贰 · 处理"); }

void App::_restore_template_lock() {}

void App::_restore_manual_config() {}

}  // namespace dorvane::gui
