// The one batch scheme behind every multi-search call: W workers claim task
// indices one at a time from a shared atomic counter and write each result
// into its own pre-sized slot. Each worker builds its mutable state on its own
// thread. A failure inside a worker is caught there; the other workers stop
// claiming tasks, every worker is joined, and the first failure is rethrown
// on the calling thread. No worker ever touches a Python object; the calling
// thread may take up finished slots, in order, while the workers run.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "common/interrupt.hpp"

namespace routelace {

// Hardware threads as the platform reports them; 0 is taken as 1.
std::size_t hardware_threads();

// Worker count of multi_single_source_cost: min(num_thread, H), at least 1.
std::size_t clamped_worker_count(std::int64_t num_thread);
// Worker count of every other batch caller: num_thread when H can serve it,
// otherwise H; a negative num_thread gives H and 0 gives 1.
std::size_t worker_count(std::int64_t num_thread);

// Runs task(i, state) for i in [0, task_count) on `workers` threads, where
// state = make_state() is created once per worker, on that worker's thread,
// and calls consume(i) on the calling thread for every i in increasing order
// once task i has finished, while the workers go on with later tasks: a
// result's conversion then overlaps the searches instead of following the
// join. With one worker, task(i) and consume(i) alternate on the calling
// thread. A failure in a worker or in consume stops the workers from claiming
// further tasks; all of them are joined and the first failure is rethrown
// (a worker's failure first).
// The calling thread reaches interrupt's checkpoint between tasks, and while
// it waits for workers at least every kBatchPollInterval; once a stop is
// requested, workers claim no further task, all are joined, and Interrupted
// is thrown (before any other failure). Tasks may pass the interrupt to
// their searches, so that a long search stops too.
inline constexpr std::chrono::milliseconds kBatchPollInterval{20};

template <class MakeState, class Task, class Consume>
void run_batch(std::size_t task_count, std::size_t workers, Interrupt& interrupt, MakeState make_state, Task task,
               Consume consume) {
  if (workers <= 1 || task_count <= 1) {
    auto state = make_state();
    for (std::size_t i = 0; i < task_count; ++i) {
      interrupt.checkpoint();
      task(i, state);
      consume(i);
    }
    return;
  }

  std::atomic<std::size_t> next_task{0};
  std::atomic<bool> stop{false};
  std::atomic<bool> worker_failed{false};
  std::exception_ptr worker_failure;
  std::vector<std::atomic<bool>> finished(task_count);
  // The calling thread sleeps on `progress` while the slot it needs next is
  // not ready; workers notify it after every finished task and on failure.
  std::mutex progress_mutex;
  std::condition_variable progress;

  auto signal = [&] {
    // Taking the mutex orders the flag store before a waiter's predicate
    // test, so that the notification cannot fall between test and sleep.
    { std::lock_guard<std::mutex> lock(progress_mutex); }
    progress.notify_one();
  };
  auto work = [&]() noexcept {
    try {
      auto state = make_state();
      for (;;) {
        if (stop.load(std::memory_order_relaxed) || interrupt.stop_requested()) return;
        std::size_t i = next_task.fetch_add(1);
        if (i >= task_count) return;
        task(i, state);
        finished[i].store(true);
        signal();
      }
    } catch (...) {
      bool expected = false;
      // Only the first failing worker records its exception.
      if (worker_failed.compare_exchange_strong(expected, true)) worker_failure = std::current_exception();
      stop.store(true);
      signal();
    }
  };

  std::vector<std::thread> threads;
  threads.reserve(workers);
  auto join_all = [&] {
    for (std::thread& thread : threads) thread.join();
  };
  try {
    for (std::size_t w = 0; w < workers; ++w) threads.emplace_back(work);
  } catch (...) {
    // A thread failed to start: stop the started ones before leaving.
    stop.store(true);
    join_all();
    throw;
  }

  std::exception_ptr consume_failure;
  bool interrupted = false;
  try {
    for (std::size_t i = 0; i < task_count; ++i) {
      auto ready = [&] { return finished[i].load() || worker_failed.load(); };
      for (;;) {
        interrupt.checkpoint();
        std::unique_lock<std::mutex> lock(progress_mutex);
        if (progress.wait_for(lock, kBatchPollInterval, ready)) break;
      }
      if (!finished[i].load()) break;  // a worker failed; its error follows
      consume(i);
    }
  } catch (const Interrupted&) {
    interrupted = true;
    stop.store(true);
  } catch (...) {
    consume_failure = std::current_exception();
    stop.store(true);
  }
  join_all();
  if (interrupted || interrupt.stop_requested()) throw Interrupted{};
  if (worker_failure) std::rethrow_exception(worker_failure);
  if (consume_failure) std::rethrow_exception(consume_failure);
}

// The scheme without a consumer: results are read after the call returns.
// Having nothing to consume, the calling thread is one of the `workers`
// itself, with its own state, so that W workers start W - 1 threads. Its
// caches are the warm ones: a 300 x 300 cost_matrix of 25 ms on DIMACS New
// York spent 17-54 % more CPU on two threads than on one while both
// workers started cold, and 2-5 % with the caller as one of them (load 18).
// It reaches the checkpoint between its tasks and, once no task is left, at
// least every kBatchPollInterval while the others finish theirs.
template <class MakeState, class Task>
void run_batch(std::size_t task_count, std::size_t workers, Interrupt& interrupt, MakeState make_state, Task task) {
  if (workers <= 1 || task_count <= 1) {
    run_batch(task_count, workers, interrupt, std::move(make_state), std::move(task), [](std::size_t) {});
    return;
  }
  std::atomic<std::size_t> next_task{0};
  std::atomic<bool> stop{false};
  std::mutex done_mutex;
  std::condition_variable done;
  std::exception_ptr failure;  // the first; guarded by done_mutex
  std::size_t running = 0;     // started threads not yet finished; guarded by done_mutex

  auto record = [&](std::exception_ptr error) {
    std::lock_guard<std::mutex> lock(done_mutex);
    if (!failure) failure = std::move(error);
    stop.store(true);
  };
  auto work = [&]() noexcept {
    try {
      auto state = make_state();
      for (;;) {
        if (stop.load(std::memory_order_relaxed) || interrupt.stop_requested()) break;
        std::size_t i = next_task.fetch_add(1);
        if (i >= task_count) break;
        task(i, state);
      }
    } catch (...) {
      record(std::current_exception());
    }
    std::lock_guard<std::mutex> lock(done_mutex);
    --running;
    done.notify_one();
  };

  std::vector<std::thread> threads;
  threads.reserve(workers - 1);
  auto join_all = [&] {
    for (std::thread& thread : threads) thread.join();
  };
  try {
    for (std::size_t w = 1; w < workers; ++w) {
      std::lock_guard<std::mutex> lock(done_mutex);
      threads.emplace_back(work);  // waits for the lock before it counts down
      ++running;
    }
  } catch (...) {
    // A thread failed to start: stop the started ones before leaving.
    stop.store(true);
    join_all();
    throw;
  }

  bool interrupted = false;
  try {
    auto state = make_state();
    for (;;) {
      interrupt.checkpoint();
      if (stop.load(std::memory_order_relaxed)) break;
      std::size_t i = next_task.fetch_add(1);
      if (i >= task_count) break;
      task(i, state);
    }
    for (;;) {
      interrupt.checkpoint();
      std::unique_lock<std::mutex> lock(done_mutex);
      if (done.wait_for(lock, kBatchPollInterval, [&] { return running == 0; })) break;
    }
  } catch (const Interrupted&) {
    interrupted = true;
    stop.store(true);
  } catch (...) {
    record(std::current_exception());
  }
  join_all();
  if (interrupted || interrupt.stop_requested()) throw Interrupted{};
  if (failure) std::rethrow_exception(failure);
}

}  // namespace routelace
