// The one way the customizable hierarchy uses threads: task indices handed out
// by an atomic counter to num_thread workers, the calling thread being one of
// them. Only the calling thread asks the interrupt (it alone may take the
// interpreter lock); workers stop once it has asked to. A worker's exception is
// kept and rethrown on the calling thread after the join.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "common/interrupt.hpp"

namespace routelace::cch {

inline std::int64_t usable_threads(std::int64_t num_thread, std::size_t tasks) {
  std::int64_t threads = num_thread < 1 ? 1 : num_thread;
  if (static_cast<std::size_t>(threads) > tasks) threads = static_cast<std::int64_t>(tasks < 1 ? 1 : tasks);
  return threads;
}

// Runs task(worker, index) for every index in [0, count). `make_state` is
// called once per worker on its own thread, so its scratch memory lives apart
// from the others'; task receives it.
template <class MakeState, class Task>
void run_tasks(std::size_t count, std::int64_t num_thread, Interrupt* interrupt, MakeState make_state, Task task) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr error;
  std::mutex error_lock;
  auto work = [&](bool caller) {
    try {
      auto state = make_state();
      for (;;) {
        if (failed.load(std::memory_order_relaxed)) return;
        if (interrupt) {
          if (caller)
            interrupt->checkpoint();
          else if (interrupt->stop_requested())
            return;
        }
        std::size_t index = next.fetch_add(1, std::memory_order_relaxed);
        if (index >= count) return;
        task(state, index);
      }
    } catch (...) {
      std::lock_guard<std::mutex> guard(error_lock);
      if (!error) error = std::current_exception();
      failed.store(true, std::memory_order_relaxed);
    }
  };
  std::vector<std::thread> workers;
  std::int64_t threads = usable_threads(num_thread, count);
  for (std::int64_t t = 1; t < threads; ++t) workers.emplace_back(work, false);
  work(true);
  for (std::thread& worker : workers) worker.join();
  if (error) std::rethrow_exception(error);
}

}  // namespace routelace::cch
