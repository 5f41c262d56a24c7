// Shared boxes of the window.
#include <string>

#include "gui/app.hpp"

namespace dorvane::gui {

void App::_info(const std::string& title, const std::string& message) {
  message_box(tk, root, "info", "ok", title, message);
}

void App::_not_built(const std::string& feature) {
  _info("功能未完成", "「" + feature + "」功能还没有完成，暂时不能使用。");
}

}  // namespace dorvane::gui
