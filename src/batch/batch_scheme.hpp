// The one batch scheme behind every multi-search call: W workers claim task
// indices one at a time from a shared atomic counter and write each result
// into its own pre-sized slot. Each worker builds its mutable state on its own
// thread. A failure inside a worker is caught there; the other workers stop
// claiming tasks, every worker is joined, and the first failure is rethrown
// on the calling thread. No worker ever touches a Python object.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <thread>
#include <vector>

namespace routelace {

// Hardware threads as the platform reports them; 0 is taken as 1.
std::size_t hardware_threads();

// Worker count of multi_single_source_cost: min(num_thread, H), at least 1.
std::size_t clamped_worker_count(std::int64_t num_thread);
// Worker count of every other batch caller: num_thread when H can serve it,
// otherwise H; a negative num_thread gives H and 0 gives 1.
std::size_t worker_count(std::int64_t num_thread);

// Runs task(i, state) for i in [0, task_count) on `workers` threads, where
// state = make_state() is created once per worker, on that worker's thread.
template <class MakeState, class Task>
void run_batch(std::size_t task_count, std::size_t workers, MakeState make_state, Task task) {
  std::atomic<std::size_t> next_task{0};
  std::atomic<bool> failed{false};
  std::exception_ptr first_failure;

  auto work = [&]() noexcept {
    try {
      auto state = make_state();
      for (;;) {
        if (failed.load(std::memory_order_relaxed)) return;
        std::size_t i = next_task.fetch_add(1);
        if (i >= task_count) return;
        task(i, state);
      }
    } catch (...) {
      bool expected = false;
      // Only the first failing worker records its exception.
      if (failed.compare_exchange_strong(expected, true)) first_failure = std::current_exception();
    }
  };

  if (workers <= 1 || task_count <= 1) {
    // One worker: run it on the calling thread, sparing a thread start.
    work();
  } else {
    std::vector<std::thread> threads;
    threads.reserve(workers);
    try {
      for (std::size_t w = 0; w < workers; ++w) threads.emplace_back(work);
    } catch (...) {
      // A thread failed to start: stop the started ones before leaving.
      failed.store(true);
      for (std::thread& thread : threads) thread.join();
      throw;
    }
    for (std::thread& thread : threads) thread.join();
  }
  if (first_failure) std::rethrow_exception(first_failure);
}

}  // namespace routelace
