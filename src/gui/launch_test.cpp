#include "gui/launch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "gui/tk/interp.hpp"

namespace dorvane::gui {
namespace {

update_check::LaunchResult newer(const std::string& latest) {
  update_check::LaunchResult r;
  r.version.latest_version = Json(latest);
  r.version.update_available = true;
  return r;
}

TEST(LaunchThread, TheResultRunsOnTheUiThreadAndIsDroppedOnceTheWindowClosed) {
  auto tk = tk::Interp::create(false);
  const auto ui = std::this_thread::get_id();
  int calls = 0;
  bool on_ui = false;
  std::string got;
  LaunchPost post = post_to_window(tk->queue(), [&](const update_check::LaunchResult& res) {
    ++calls;
    on_ui = std::this_thread::get_id() == ui;
    got = res.version.latest_version->get<std::string>();
  });
  std::thread([&] { post(newer("1.1.51")); }).join();
  EXPECT_EQ(calls, 0);  // not before the UI thread runs its events
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (calls == 0 && std::chrono::steady_clock::now() < give_up) {
    if (!tk->do_one_event(false)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(on_ui);
  EXPECT_EQ(got, "1.1.51");

  tk->queue()->close();
  std::thread([&] { post(newer("1.1.52")); }).join();
  tk->update();
  EXPECT_EQ(calls, 1);
}

TEST(LaunchThread, TheRealCheckWithoutAServerPostsNoOffer) {
  auto tk = tk::Interp::create(false);
  update_check::OnlineSettings settings;
  settings.API_BASE = "https://127.0.0.1:1";  // nothing listens there
  bool posted = false, offer = true;
  online_launch()(settings, post_to_window(tk->queue(), [&](const update_check::LaunchResult& res) {
                    posted = true;
                    offer = res.version.update_available;
                  }));
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!posted && std::chrono::steady_clock::now() < give_up) {
    if (!tk->do_one_event(false)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(posted);
  EXPECT_FALSE(offer);
}

}  // namespace
}  // namespace dorvane::gui
