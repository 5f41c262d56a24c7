#include "gui/launch.hpp"

#include <string>

#include "gui/look.hpp"

namespace dorvane::gui {

LaunchStarter online_launch() {
  return [](const update_check::OnlineSettings& settings, LaunchPost post) {
    update_check::start_launch_thread(settings, std::string(APP_VERSION), std::move(post));
  };
}

LaunchPost post_to_window(std::shared_ptr<tk::PostQueue> queue,
                          std::function<void(const update_check::LaunchResult&)> on_result) {
  return [queue = std::move(queue), on_result = std::move(on_result)](update_check::LaunchResult res) {
    queue->post([on_result, res = std::move(res)] { on_result(res); });
  };
}

}  // namespace dorvane::gui
