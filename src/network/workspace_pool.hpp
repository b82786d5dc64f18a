// Search workspaces kept between calls, so that a point query on a large
// network costs what its search reaches instead of allocating and clearing
// arrays over every node. A call leases one workspace per worker; the lease
// hands it back when the worker ends. Safe to use from several threads.
#pragma once

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "network/link_search.hpp"

namespace routelace::network {

class LinkWorkspacePool {
 public:
  // Workspaces kept at most; more are freed when handed back.
  static constexpr std::size_t kKept = 4;

  class Lease {
   public:
    Lease(LinkWorkspacePool* pool, std::unique_ptr<LinkSearchWorkspace> workspace)
        : pool_(pool), workspace_(std::move(workspace)) {}
    Lease(Lease&& other) noexcept = default;
    Lease& operator=(Lease&&) = delete;
    ~Lease() {
      if (workspace_) pool_->give(std::move(workspace_));
    }
    LinkSearchWorkspace& operator*() { return *workspace_; }

   private:
    LinkWorkspacePool* pool_;
    std::unique_ptr<LinkSearchWorkspace> workspace_;
  };

  // A workspace without sums for node_count nodes, kept or new.
  Lease take(std::size_t node_count) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!free_.empty()) {
        std::unique_ptr<LinkSearchWorkspace> kept = std::move(free_.back());
        free_.pop_back();
        return Lease(this, std::move(kept));
      }
    }
    return Lease(this, std::make_unique<LinkSearchWorkspace>(node_count));
  }

 private:
  void give(std::unique_ptr<LinkSearchWorkspace> workspace) noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    if (free_.size() < kKept) free_.push_back(std::move(workspace));
  }

  std::mutex mutex_;
  std::vector<std::unique_ptr<LinkSearchWorkspace>> free_;
};

}  // namespace routelace::network
