#include "gui/launch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "gui/tk/interp.hpp"

namespace dorvane::gui {
namespace {

TEST(LaunchThread, PostsTheResultToTheUiThreadOrNothingOnAnError) {
  auto tk = tk::Interp::create(false);
  const auto ui = std::this_thread::get_id();
  int calls = 0;
  bool on_ui = false;
  nlohmann::ordered_json got;
  const auto record = [&](const nlohmann::ordered_json& res) {
    ++calls;
    on_ui = std::this_thread::get_id() == ui;
    got = res;
  };
  start_launch_thread(tk->queue(), [] () -> nlohmann::ordered_json { throw Error("网络不可用"); }, record);
  start_launch_thread(tk->queue(), offline_launch_check(), record);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (calls == 0 && std::chrono::steady_clock::now() < give_up) {
    if (!tk->do_one_event(false)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Give a late post of the failing thread every chance to show up.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  tk->update();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(on_ui);
  EXPECT_EQ(got["version"]["update_available"], false);  // offline: no update offered
}

}  // namespace
}  // namespace dorvane::gui
