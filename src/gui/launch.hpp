#pragma once
// How the program entry starts the launch thread: the thread itself is update_check's; this seam
// lets tests start their own check, and hands the result to the UI thread.
#include <functional>
#include <memory>

#include "gui/tk/post_queue.hpp"
#include "update_check/settings.hpp"
#include "update_check/update_check.hpp"

namespace dorvane::gui {

// Called on the launch thread, at most once, with the result.
using LaunchPost = std::function<void(update_check::LaunchResult)>;
// Starts the launch thread with the window's settings.
using LaunchStarter = std::function<void(const update_check::OnlineSettings& settings, LaunchPost post)>;

// The real check: update_check's launch thread against the maker's server, for APP_VERSION.
LaunchStarter online_launch();

// A post that hands the result to the queue's thread, where `on_result` runs; dropped once the
// window is closed.
LaunchPost post_to_window(std::shared_ptr<tk::PostQueue> queue,
                          std::function<void(const update_check::LaunchResult&)> on_result);

}  // namespace dorvane::gui
