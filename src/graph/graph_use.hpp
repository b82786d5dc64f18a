// The re-entrancy guard of the graph store. Python code can run in the middle
// of a native call on a graph (signal handlers and garbage collection at the
// call's checkpoints, __del__ and weakref callbacks, another thread while the
// call waits), so a call holds a GraphUse for as long as it reads the store or
// its caches, and every edit refuses to run meanwhile, as a dict refuses to
// change size while it is iterated. Reads from such code stay allowed.
#pragma once

#include <atomic>
#include <stdexcept>

#include "graph/cgraph.hpp"

namespace routelace {

// An edit refused because a call is reading the graph (RuntimeError in Python).
class GraphInUseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Marks one running call on graph for the guard's lifetime. Any number may be
// held at once (nested queries from a handler, queries on several threads).
class GraphUse {
 public:
  explicit GraphUse(const CGraph& graph) : graph_(graph) {
    graph_.calls_running_.fetch_add(1, std::memory_order_relaxed);
  }
  GraphUse(const GraphUse&) = delete;
  GraphUse& operator=(const GraphUse&) = delete;
  ~GraphUse() { graph_.calls_running_.fetch_sub(1, std::memory_order_relaxed); }

 private:
  const CGraph& graph_;
};

}  // namespace routelace
