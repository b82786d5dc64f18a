// What every assignment method offers the binding: run to a target gap or an
// iteration limit (resumable, also after an interruption), the flow state of
// the last measured solution, and one record per iteration. The measures
// shared by the methods (times, gap, objective) live here too.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

#include "assignment/problem.hpp"
#include "common/interrupt.hpp"

namespace routelace::assignment {

struct IterationRecord {
  std::int32_t iteration;
  double relative_gap;
  double average_excess_cost;
  double step;
  double seconds;  // since the first run began, counting only time spent running
};

// The running time of one run() on top of the earlier runs' total, which it
// brings up to date however the run ends (a target reached, an
// interruption), so that the records of resumed runs keep counting.
class RunClock {
 public:
  explicit RunClock(double& total) : total_(total), before_(total), began_(std::chrono::steady_clock::now()) {}
  RunClock(const RunClock&) = delete;
  RunClock& operator=(const RunClock&) = delete;
  ~RunClock() { total_ = seconds(); }
  double seconds() const {
    return before_ + std::chrono::duration<double>(std::chrono::steady_clock::now() - began_).count();
  }

 private:
  double& total_;
  double before_;
  std::chrono::steady_clock::time_point began_;
};

class Solver {
 public:
  virtual ~Solver() = default;
  // Iterates until the relative gap of the current solution is at most
  // target_gap or max_iter iterations have run in all. An interruption
  // leaves the last completed iteration's solution and records in place.
  virtual void run(double target_gap, std::int32_t max_iter, Interrupt& interrupt) = 0;
  // The flow state (StateLayout) whose gap the last record holds.
  virtual std::span<const double> state() const = 0;
  const std::vector<IterationRecord>& records() const { return records_; }

 protected:
  std::vector<IterationRecord> records_;
  double seconds_ = 0.0;
};

// Link times at the state's total flows.
std::vector<double> link_times(const Problem& problem, std::span<const double> state);

// Total generalized cost experienced, sum over classes of flow times the
// class's link cost (time plus fixed cost), in vehicle units.
double experienced_cost(const Problem& problem, const StateLayout& layout, std::span<const double> state,
                        std::span<const double> link_time);

// The objective whose minimum is the multi-class equilibrium: the integral of
// the link times up to the total flows plus each class's pce times its fixed
// costs times its flows. With one class and no fixed costs, Beckmann's.
double beckmann_objective(const Problem& problem, std::span<const double> state);

// The record of a solution from its experienced and its shortest-path cost.
IterationRecord measure(const Problem& problem, std::int32_t iteration, double experienced, double shortest,
                        double step, double seconds);

}  // namespace routelace::assignment
