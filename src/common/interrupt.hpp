// Cooperative interruption of a long call. The thread that made the call asks
// a hook whether to stop (the binding layer's hook runs the interpreter's
// signal handlers); a positive answer raises a flag that the call's worker
// threads read between searches and every few thousand heap pops inside one.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace routelace {

// Thrown where a stopped call gives up. Deliberately not a std::exception:
// code that traps std::exception (a failed spur search, the cache methods'
// error lines) must let an interruption through.
struct Interrupted {};

class Interrupt {
 public:
  using Hook = bool (*)();

  // Never stops.
  Interrupt() = default;
  // Asks hook() on the constructing thread only; hook returns true to stop.
  explicit Interrupt(Hook hook) : hook_(hook), caller_(std::this_thread::get_id()) {}
  Interrupt(const Interrupt&) = delete;
  Interrupt& operator=(const Interrupt&) = delete;

  // Any thread: throws Interrupted once a stop was requested; on the calling
  // thread, first asks the hook.
  void checkpoint() {
    if (stop_requested()) throw Interrupted{};
    if (hook_ && std::this_thread::get_id() == caller_ && hook_()) {
      stop_.store(true, std::memory_order_relaxed);
      throw Interrupted{};
    }
  }

  bool stop_requested() const { return stop_.load(std::memory_order_relaxed); }

 private:
  Hook hook_ = nullptr;
  std::thread::id caller_;
  std::atomic<bool> stop_{false};
};

// A countdown that reaches a checkpoint every kStride calls of tick(), so
// that a kernel pays one decrement per heap pop. A null interrupt never stops.
class CheckpointCountdown {
 public:
  static constexpr std::uint32_t kStride = 4096;

  explicit CheckpointCountdown(Interrupt* interrupt) : interrupt_(interrupt) {}

  void tick() {
    if (--left_ != 0) return;
    left_ = kStride;
    if (interrupt_) interrupt_->checkpoint();
  }

 private:
  Interrupt* interrupt_;
  std::uint32_t left_ = kStride;
};

}  // namespace routelace
