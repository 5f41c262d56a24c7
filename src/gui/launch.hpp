#pragma once
// The launch thread: asks for the launch result (the latest version) off the UI thread and posts
// it to the window. The check itself is a parameter, so the version-check module plugs in here;
// until then the offline check answers "nothing known" without touching the network.
#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

#include "gui/tk/post_queue.hpp"

namespace dorvane::gui {

// Returns the launch result: an object whose "version" holds the version information
// (latest_version, download_url, min_version, update_available). May throw; may block.
using LaunchCheck = std::function<nlohmann::ordered_json()>;

LaunchCheck offline_launch_check();

// Starts the detached thread. Any error of the check ends it silently; a result that arrives
// after the window closed is dropped by the queue.
void start_launch_thread(std::shared_ptr<tk::PostQueue> queue, LaunchCheck check,
                         std::function<void(const nlohmann::ordered_json&)> on_result);

}  // namespace dorvane::gui
