#include "gui/launch.hpp"

#include <thread>

namespace dorvane::gui {

LaunchCheck offline_launch_check() {
  return [] {
    nlohmann::ordered_json version = {
        {"latest_version", nullptr}, {"download_url", nullptr}, {"min_version", nullptr}, {"update_available", false}};
    return nlohmann::ordered_json{{"version", version}};
  };
}

void start_launch_thread(std::shared_ptr<tk::PostQueue> queue, LaunchCheck check,
                         std::function<void(const nlohmann::ordered_json&)> on_result) {
  std::thread([queue = std::move(queue), check = std::move(check), on_result = std::move(on_result)] {
    try {
      auto res = check();
      queue->post([on_result, res = std::move(res)] { on_result(res); });
    } catch (...) {
      // No update offer; the window works on as if no newer version existed.
    }
  }).detach();
}

}  // namespace dorvane::gui
