// Shared boxes, the launch result, and the online services, help windows and desktop shortcut
// that are still to come: their links open a plain box saying so.
#include <string>

#include "base/process.hpp"
#include "gui/app.hpp"
#include "gui/look.hpp"

namespace dorvane::gui {

void App::_info(const std::string& title, const std::string& message) {
  tk.call({"tk_messageBox", "-parent", root, "-icon", "info", "-type", "ok", "-title", title, "-message", message});
}

void App::_not_built(const std::string& feature) {
  _info("功能未完成", "「" + feature + "」功能还没有完成，暂时不能使用。");
}

void App::_on_launch_check(const nlohmann::ordered_json& res) {
  if (!res.is_object()) return;
  auto it = res.find("version");
  if (it == res.end() || !it->is_object()) return;
  const auto& v = *it;
  const auto text_of = [&](const char* key) {
    auto f = v.find(key);
    return f != v.end() && f->is_string() ? f->get<std::string>() : std::string();
  };
  auto avail = v.find("update_available");
  if (avail != v.end() && avail->is_boolean() && avail->get<bool>()) {
    _offer_update(text_of("latest_version"), text_of("download_url"));
  }
}

void App::_offer_update(const std::string&, const std::string&) { _not_built("版本更新"); }

void App::_feedback_dialog() { _not_built("反馈"); }

void App::show_help() { _not_built("帮助"); }

void App::show_about() { _not_built("关于"); }

bool App::_create_desktop_shortcut(bool silent) {
  if (!_is_frozen_exe()) {
    if (!silent) _info("桌面快捷方式", "仅 Windows 正式版支持自动创建；\n可手动：右键主程序 → 发送到 → 桌面快捷方式。");
    return false;
  }
  if (!silent) _not_built("桌面快捷方式");
  return false;
}

void App::_maybe_auto_shortcut() {
  // Only the packaged Windows program makes the shortcut; elsewhere this is nothing.
  if (!_is_frozen_exe()) return;
}

std::string App::_site_label(const std::string& parent, const std::string& name) {
  const std::string w = parent + "." + name;
  tk.call({"label", w, "-text", std::string(OFFICIAL_SITE_TEXT), "-background", std::string(PAPER), "-foreground",
           "#185FA5", "-font", std::string(F_SMALL), "-cursor", "hand2"});
  tk.call({"bind", w, "<Enter>", tk::list({w, "configure", "-foreground", "#0c447c"})});
  tk.call({"bind", w, "<Leave>", tk::list({w, "configure", "-foreground", "#185FA5"})});
  tk.call({"bind", w, "<Button-1>", tk::list({_callback("open_site", [this] {
             if (OFFICIAL_SITE.empty()) {
               _not_built("官方网站");
               return;
             }
             process::Options opts;
             opts.timeout = std::chrono::milliseconds(10000);
             process::run({"xdg-open", std::string(OFFICIAL_SITE)}, opts);
           })})});
  return w;
}

}  // namespace dorvane::gui
