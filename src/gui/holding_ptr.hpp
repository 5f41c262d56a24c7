#pragma once
// An owner of the window's boxes whose every call holds the posted queue while it runs. A box or
// question waits in an event loop of its own; what a worker posts meanwhile (a finished step's
// folder chooser, its notices, its status) would otherwise open over it or change what it asks
// about. Held, those tasks wait in order and run once the box is answered.
#include <memory>
#include <utility>

#include "gui/tk/post_queue.hpp"

namespace dorvane::gui {

template <class T>
class HoldingPtr {
 public:
  HoldingPtr(std::shared_ptr<tk::PostQueue> queue, std::unique_ptr<T> p) : queue_(std::move(queue)), p_(std::move(p)) {}
  HoldingPtr(const HoldingPtr&) = delete;
  HoldingPtr& operator=(const HoldingPtr&) = delete;
  // Tests hand in their own boxes.
  HoldingPtr& operator=(std::unique_ptr<T> p) {
    p_ = std::move(p);
    return *this;
  }

  // Lives until the end of the full expression `boxes->ask(...)`: the hold spans the whole call.
  class Call {
   public:
    Call(tk::PostQueue& q, T* p) : q_(q), p_(p) { q_.hold(true); }
    ~Call() { q_.hold(false); }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    T* operator->() const { return p_; }

   private:
    tk::PostQueue& q_;
    T* p_;
  };
  Call operator->() const { return Call(*queue_, p_.get()); }
  T* get() const { return p_.get(); }

 private:
  std::shared_ptr<tk::PostQueue> queue_;
  std::unique_ptr<T> p_;
};

}  // namespace dorvane::gui
