#pragma once
// Work posted from any thread to the thread that owns a Tcl interpreter (Tcl_ThreadQueueEvent +
// Tcl_ThreadAlert). A posted task runs on that thread, in posting order, once its event loop
// runs. After close() nothing reaches the interpreter any more: new posts are refused, tasks still
// queued are dropped, and a worker blocked in run_on_main gets an error instead of waiting forever.
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "base/error.hpp"

namespace dorvane::tk {

// The window was closed before a posted call could run.
struct WindowClosed : Error {
  WindowClosed() : Error("窗口已关闭，操作未执行。") {}
};

class PostQueue {
 public:
  // Binds to the calling thread (which must be the interpreter's thread).
  PostQueue();
  ~PostQueue();
  PostQueue(const PostQueue&) = delete;
  PostQueue& operator=(const PostQueue&) = delete;

  // Queues `run` for the owner thread. `drop` (optional) is called instead when the queue is
  // closed before `run` could start. False when already closed (then `drop` has been called).
  bool post(std::function<void()> run, std::function<void()> drop = {});
  // Owner thread only: refuses further posts and drops what is still queued.
  void close();
  bool closed() const;
  bool on_owner_thread() const;
  // Owner thread only: while held, posted tasks wait in the queue, in order (a question that must
  // not be covered by what they would open); released, they run as the event loop goes on. Holds
  // nest: each hold(true) is undone by one hold(false), so a box opened under a held question
  // does not release the question's hold when it closes.
  void hold(bool on);
  bool held() const;

  // Calls fn on the owner thread and returns its result or rethrows its exception on the caller's
  // thread. On the owner thread it calls fn directly. Blocks without time-out; throws
  // WindowClosed when the queue closes before fn ran.
  template <class Fn>
  auto run_on_main(Fn&& fn) -> std::invoke_result_t<Fn&>;

 private:
  mutable std::mutex mu_;
  bool closed_ = false;
  int held_ = 0;
  void* owner_;  // Tcl_ThreadId
};

template <class Fn>
auto PostQueue::run_on_main(Fn&& fn) -> std::invoke_result_t<Fn&> {
  using R = std::invoke_result_t<Fn&>;
  if (on_owner_thread()) return fn();
  struct Hand {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    std::exception_ptr error;
    std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> value{};
  };
  auto hand = std::make_shared<Hand>();
  auto finish = [hand](std::exception_ptr e) {
    std::lock_guard lock(hand->mu);
    hand->error = std::move(e);
    hand->done = true;
    hand->cv.notify_all();
  };
  post(
      [hand, finish, &fn] {
        try {
          if constexpr (std::is_void_v<R>) {
            fn();
          } else {
            auto v = fn();
            std::lock_guard lock(hand->mu);
            hand->value.emplace(std::move(v));
          }
          finish(nullptr);
        } catch (...) {
          finish(std::current_exception());
        }
      },
      [finish] { finish(std::make_exception_ptr(WindowClosed())); });
  std::unique_lock lock(hand->mu);
  hand->cv.wait(lock, [&] { return hand->done; });
  if (hand->error) std::rethrow_exception(hand->error);
  if constexpr (!std::is_void_v<R>) return std::move(*hand->value);
}

}  // namespace dorvane::tk
