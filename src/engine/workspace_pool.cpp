// The workspace pool: a free list under a mutex, keyed by graph state.
#include "engine/workspace_pool.hpp"

#include <thread>
#include <utility>

namespace routelace {

namespace {

// More idle workspaces than threads that can search at once would only hold
// memory: a batch never runs more workers than the hardware threads.
std::size_t idle_limit() {
  unsigned reported = std::thread::hardware_concurrency();
  return (reported == 0 ? 1 : reported) + 1;
}

}  // namespace

WorkspacePool::Lease::Lease(WorkspacePool* pool, std::unique_ptr<QueryWorkspace> workspace, GraphState key)
    : pool_(pool), workspace_(std::move(workspace)), key_(key) {}

WorkspacePool::Lease::Lease(Lease&& other) noexcept
    : pool_(other.pool_), workspace_(std::move(other.workspace_)), key_(other.key_) {}

WorkspacePool::Lease::~Lease() {
  if (workspace_) pool_->give_back(std::move(workspace_), key_);
}

WorkspacePool::Lease WorkspacePool::take(GraphState key) {
  std::unique_ptr<QueryWorkspace> workspace;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (key != key_) {
      idle_.clear();
      key_ = key;
    }
    if (!idle_.empty()) {
      workspace = std::move(idle_.back());
      idle_.pop_back();
    }
    holds_idle_.store(!idle_.empty(), std::memory_order_relaxed);
  }
  if (!workspace) workspace = std::make_unique<QueryWorkspace>();
  return Lease(this, std::move(workspace), key);
}

void WorkspacePool::release_idle() {
  if (!holds_idle_.load(std::memory_order_relaxed)) return;
  std::vector<std::unique_ptr<QueryWorkspace>> released;
  std::lock_guard<std::mutex> lock(mutex_);
  released.swap(idle_);
  holds_idle_.store(false, std::memory_order_relaxed);
}

void WorkspacePool::give_back(std::unique_ptr<QueryWorkspace> workspace, GraphState key) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A workspace of an older graph state is freed rather than kept, as is one
  // beyond the idle limit.
  if (key != key_ || idle_.size() >= idle_limit()) return;
  idle_.push_back(std::move(workspace));
  holds_idle_.store(true, std::memory_order_relaxed);
}

}  // namespace routelace
