#include "gui/tk/post_queue.hpp"

#include <tcl.h>

#include <iostream>
#include <new>
#include <vector>

namespace dorvane::tk {

namespace {

// Tcl frees the event with ckfree after the proc returns 1; the C++ members are destroyed first.
struct Event {
  Tcl_Event header;
  PostQueue* queue;
  std::function<void()> run;
  std::function<void()> drop;
};

Event* as_event(Tcl_Event* ev) { return reinterpret_cast<Event*>(ev); }

int run_event(Tcl_Event* raw, int flags) {
  // Posts stand for zero-delay timers: an `update idletasks` does not run them.
  if (!(flags & TCL_TIMER_EVENTS)) return 0;
  Event* ev = as_event(raw);
  // Left in the queue: Tcl offers it again later.
  if (ev->queue->held() && !ev->queue->closed()) return 0;
  std::function<void()> run = std::move(ev->run);
  std::function<void()> drop = std::move(ev->drop);
  const bool closed = ev->queue->closed();
  ev->~Event();
  try {
    if (closed) {
      if (drop) drop();
    } else if (run) {
      run();
    }
  } catch (const std::exception& e) {
    std::cerr << "[界面任务出错] " << e.what() << "\n";
  } catch (...) {
    std::cerr << "[界面任务出错] 未知错误\n";
  }
  return 1;
}

struct DropList {
  PostQueue* queue;
  std::vector<std::function<void()>> drops;
};

int drop_event(Tcl_Event* raw, ClientData data) {
  if (raw->proc != run_event) return 0;
  Event* ev = as_event(raw);
  auto* list = static_cast<DropList*>(data);
  if (ev->queue != list->queue) return 0;
  if (ev->drop) list->drops.push_back(std::move(ev->drop));
  ev->~Event();
  return 1;
}

}  // namespace

PostQueue::PostQueue() : owner_(Tcl_GetCurrentThread()) {}

PostQueue::~PostQueue() {
  if (on_owner_thread()) close();
}

bool PostQueue::on_owner_thread() const { return Tcl_GetCurrentThread() == static_cast<Tcl_ThreadId>(owner_); }

bool PostQueue::closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

bool PostQueue::post(std::function<void()> run, std::function<void()> drop) {
  {
    // Held across the queueing so close() cannot slip in between the test and the queueing.
    std::lock_guard lock(mu_);
    if (!closed_) {
      void* mem = ckalloc(sizeof(Event));
      auto* ev = new (mem) Event{{}, this, std::move(run), std::move(drop)};
      ev->header.proc = run_event;
      ev->header.nextPtr = nullptr;
      Tcl_ThreadQueueEvent(static_cast<Tcl_ThreadId>(owner_), &ev->header, TCL_QUEUE_TAIL);
      Tcl_ThreadAlert(static_cast<Tcl_ThreadId>(owner_));
      return true;
    }
  }
  if (drop) drop();
  return false;
}

void PostQueue::hold(bool on) {
  {
    std::lock_guard lock(mu_);
    if (on) {
      ++held_;
    } else if (held_ > 0) {
      --held_;
    }
  }
  if (!on) Tcl_ThreadAlert(static_cast<Tcl_ThreadId>(owner_));
}

bool PostQueue::held() const {
  std::lock_guard lock(mu_);
  return held_ > 0;
}

void PostQueue::close() {
  {
    std::lock_guard lock(mu_);
    if (closed_) return;
    closed_ = true;
  }
  DropList list{this, {}};
  Tcl_DeleteEvents(drop_event, &list);
  for (auto& d : list.drops) d();
}

}  // namespace dorvane::tk
