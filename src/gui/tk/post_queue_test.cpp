#include "gui/tk/post_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "gui/tk/interp.hpp"

namespace dorvane::tk {
namespace {

// Runs the interpreter's events until `done` or a hang guard far beyond what this needs.
template <class Pred>
bool pump_until(Interp& tk, Pred done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    if (!tk.do_one_event(false)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(PostQueue, TasksRunOnTheOwnerThreadInPostingOrder) {
  auto tk = Interp::create(false);
  const auto owner = std::this_thread::get_id();
  std::vector<int> seen;
  std::atomic<int> ran{0};
  bool all_on_owner = true;
  std::thread worker([&] {
    for (int i = 0; i < 200; ++i) {
      tk->queue()->post([&, i] {
        seen.push_back(i);
        all_on_owner = all_on_owner && std::this_thread::get_id() == owner;
        ++ran;
      });
    }
  });
  ASSERT_TRUE(pump_until(*tk, [&] { return ran == 200; }));
  worker.join();
  for (int i = 0; i < 200; ++i) ASSERT_EQ(seen[i], i);
  EXPECT_TRUE(all_on_owner);
}

TEST(PostQueue, PostsWaitForTheEventLoop) {
  auto tk = Interp::create(false);
  bool ran = false;
  std::thread([&] { tk->queue()->post([&] { ran = true; }); }).join();
  EXPECT_FALSE(ran);
  ASSERT_TRUE(pump_until(*tk, [&] { return ran; }));
}

// A box opened under a held question releases only its own hold: the posts wait for both.
TEST(PostQueue, HoldsNestAndPostsRunInOrderOnceTheLastIsReleased) {
  auto tk = Interp::create(false);
  std::vector<int> ran;
  const auto q = tk->queue();
  q->hold(true);
  q->hold(true);
  std::thread([&] {
    q->post([&] { ran.push_back(1); });
    q->post([&] { ran.push_back(2); });
  }).join();
  for (int i = 0; i < 20; ++i) tk->do_one_event(false);
  q->hold(false);
  EXPECT_TRUE(q->held());
  for (int i = 0; i < 20; ++i) tk->do_one_event(false);
  EXPECT_TRUE(ran.empty());
  q->hold(false);
  EXPECT_FALSE(q->held());
  ASSERT_TRUE(pump_until(*tk, [&] { return ran.size() == 2; }));
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  q->hold(false);  // one release too many holds nothing back
  EXPECT_FALSE(q->held());
}

TEST(RunOnMain, ReturnsTheResultComputedOnTheOwnerThread) {
  auto tk = Interp::create(false);
  const auto owner = std::this_thread::get_id();
  std::atomic<bool> finished{false};
  std::thread::id ran_on;
  std::string got;
  std::thread worker([&] {
    got = tk->queue()->run_on_main([&] {
      ran_on = std::this_thread::get_id();
      return std::string("已设置");
    });
    finished = true;
  });
  ASSERT_TRUE(pump_until(*tk, [&] { return finished.load(); }));
  worker.join();
  EXPECT_EQ(got, "已设置");
  EXPECT_EQ(ran_on, owner);
  // On the owner thread the call is direct.
  EXPECT_EQ(tk->queue()->run_on_main([] { return 7; }), 7);
}

TEST(RunOnMain, AnErrorOnTheOwnerThreadIsRaisedOnTheWorker) {
  auto tk = Interp::create(false);
  std::atomic<bool> finished{false};
  std::string message;
  std::thread worker([&] {
    try {
      tk->queue()->run_on_main([]() -> int { throw Error("画像路径无效"); });
    } catch (const Error& e) {
      message = e.what();
    }
    finished = true;
  });
  ASSERT_TRUE(pump_until(*tk, [&] { return finished.load(); }));
  worker.join();
  EXPECT_EQ(message, "画像路径无效");
}

TEST(PostQueue, AfterCloseNothingRunsAndWaitersAreReleased) {
  auto tk = Interp::create(false);
  bool ran_queued = false, dropped_queued = false;
  std::thread([&] { tk->queue()->post([&] { ran_queued = true; }, [&] { dropped_queued = true; }); }).join();

  // A worker blocked in run_on_main when the window closes gets WindowClosed, not a hang.
  std::atomic<bool> waiting{false}, released{false};
  std::thread waiter([&] {
    waiting = true;
    try {
      tk->queue()->run_on_main([] { return 1; });
    } catch (const WindowClosed&) {
      released = true;
    }
  });
  while (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  tk->queue()->close();
  waiter.join();
  EXPECT_TRUE(released);
  EXPECT_TRUE(dropped_queued);

  // Posts after the close are refused; their drop runs instead.
  bool late_ran = false, late_dropped = false;
  std::thread([&] { EXPECT_FALSE(tk->queue()->post([&] { late_ran = true; }, [&] { late_dropped = true; })); }).join();
  std::thread([&] { EXPECT_THROW(tk->queue()->run_on_main([] { return 1; }), WindowClosed); }).join();
  tk->update();
  EXPECT_FALSE(ran_queued);
  EXPECT_FALSE(late_ran);
  EXPECT_TRUE(late_dropped);
}

TEST(PostQueue, APostOutlivingTheInterpreterIsDropped) {
  std::shared_ptr<PostQueue> queue;
  {
    auto tk = Interp::create(false);
    queue = tk->queue();
  }
  bool ran = false;
  std::thread([&] { EXPECT_FALSE(queue->post([&] { ran = true; })); }).join();
  EXPECT_FALSE(ran);
}

TEST(Interp, WordsArriveVerbatim) {
  auto tk = Interp::create(false);
  const std::string nasty = "论文 [exit 3] $env(HOME) \"引号\" {未闭合 \\ ;";
  EXPECT_EQ(tk->call({"set", "::dorvane::x", nasty}), nasty);
  EXPECT_EQ(tk->get_var("::dorvane::x"), nasty);

  Words got;
  const std::string cmd = tk->command("echo", [&](const Words& w) {
    got = w;
    return w.empty() ? std::string() : w[0];
  });
  EXPECT_EQ(tk->call({cmd, nasty, ""}), nasty);
  EXPECT_EQ(got, (Words{nasty, ""}));
  // A list built by Tcl's own quoting splits back into the same words.
  EXPECT_EQ(tk->split_list(list({nasty, "a b", ""})), (Words{nasty, "a b", ""}));
  // A stored script built with list() runs our command with the word intact.
  tk->call({"eval", list({cmd, nasty})});
  EXPECT_EQ(got, (Words{nasty}));
}

TEST(Interp, ErrorsCarryTclsReasonAndCallbackErrorsBecomeTclErrors) {
  auto tk = Interp::create(false);
  EXPECT_THROW(tk->call({"no_such_command"}), TclError);
  const std::string cmd = tk->command("fail", [](const Words&) -> std::string { throw Error("模板无法读取"); });
  try {
    tk->call({cmd});
    FAIL();
  } catch (const TclError& e) {
    EXPECT_STREQ(e.what(), "模板无法读取");
  }
}

TEST(TextVar, HoldsItsValueUntilBoundThenFollowsTheTclVariable) {
  TextVar v("初值");
  EXPECT_EQ(v.get(), "初值");
  v.set("本地");
  auto tk = Interp::create(false);
  v.bind(*tk, "::dorvane::v");
  EXPECT_EQ(tk->get_var("::dorvane::v"), "本地");
  tk->call({"set", "::dorvane::v", "由控件改动"});
  EXPECT_EQ(v.get(), "由控件改动");
  v.set("$[x]");
  EXPECT_EQ(tk->call({"set", "::dorvane::v"}), "$[x]");
}

}  // namespace
}  // namespace dorvane::tk
