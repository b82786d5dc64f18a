// Search workspaces that a graph keeps between calls, so that a search pays
// for the nodes it reaches and not for sizing arrays over the whole graph.
// A thread leases one for a query (a batch worker for its whole batch) and
// gives it back when the lease ends; workspaces are dropped when the graph is
// edited and freed with the graph.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/bidirectional_workspace.hpp"
#include "engine/search_workspace.hpp"

namespace routelace {

// Everything one thread needs for the searches of one query. Aligned so that
// two workers' workspaces never share a cache line.
struct alignas(64) QueryWorkspace {
  search_workspace search;
  BidirectionalWorkspace bidirectional;
  // Per-node flags of one search, sized by their user; zero between uses.
  std::vector<std::uint8_t> node_flags;
};

// The graph state a workspace was sized for. Nodes are never removed, but an
// edit may add some; either change releases the idle workspaces.
struct GraphState {
  std::uint64_t edit_version = 0;
  std::size_t node_count = 0;
  bool operator==(const GraphState&) const = default;
};

class WorkspacePool {
 public:
  // Exclusive use of one workspace until destruction, which gives it back.
  class Lease {
   public:
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&&) = delete;
    ~Lease();
    QueryWorkspace& operator*() const { return *workspace_; }
    QueryWorkspace* operator->() const { return workspace_.get(); }

   private:
    friend class WorkspacePool;
    Lease(WorkspacePool* pool, std::unique_ptr<QueryWorkspace> workspace, GraphState key);
    WorkspacePool* pool_;
    std::unique_ptr<QueryWorkspace> workspace_;
    GraphState key_;
  };

  WorkspacePool() = default;
  WorkspacePool(const WorkspacePool&) = delete;
  WorkspacePool& operator=(const WorkspacePool&) = delete;

  // A workspace for the graph in state `key`; idle workspaces of any other
  // state are freed first. Thread-safe.
  Lease take(GraphState key);
  // Frees the idle workspaces; the graph calls this on every edit, so it
  // costs one atomic load when there are none.
  void release_idle();

 private:
  void give_back(std::unique_ptr<QueryWorkspace> workspace, GraphState key);

  std::mutex mutex_;
  std::atomic<bool> holds_idle_{false};
  GraphState key_;
  std::vector<std::unique_ptr<QueryWorkspace>> idle_;
};

}  // namespace routelace
