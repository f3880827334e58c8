/*
 * Opens addresses on a queue and joins requests for an address that is still pending into one
 * opening, whose result goes to all who asked. One mutex guards the pending list and the closed
 * flag, the other is held while results are delivered. Closing sets the flag and then waits for a
 * delivery under way, so no callback runs once it has returned.
 */
#include "mivela/platform/WorkspaceQueue.h"

#include <algorithm>
#include <utility>

namespace mivela {

WorkspaceQueue::WorkspaceQueue(Workspace workspace, std::string label)
    : workspace_(std::move(workspace)), queue_(std::move(label)) {}

WorkspaceQueue::~WorkspaceQueue() { close(); }

void WorkspaceQueue::open(const std::string& url, std::function<void(Workspace::OpenResult)> done) {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  const auto found = std::find_if(pending_.begin(), pending_.end(),
                                  [&](const std::shared_ptr<Request>& request) { return request->url == url; });
  if (found != pending_.end()) {
    (*found)->waiting.push_back(std::move(done));
    return;
  }
  auto request = std::make_shared<Request>(Request{url, {}});
  request->waiting.push_back(std::move(done));
  pending_.push_back(request);
  queue_.async([this, request] { run(request); });
}

void WorkspaceQueue::run(const std::shared_ptr<Request>& request) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
  }
  // No lock is held and the request is still pending, so open() can add callbacks to it meanwhile.
  const Workspace::OpenResult result = workspace_.openAfterAsking(request->url);
  // Taken before closed_ is checked: otherwise close() could return between the check and the
  // callbacks.
  std::lock_guard delivering(delivering_);
  std::vector<std::function<void(Workspace::OpenResult)>> waiting;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    // Requests made from now on start again.
    std::erase(pending_, request);
    waiting = std::move(request->waiting);
  }
  // mutex_ is free again here, so a callback may call open().
  for (const auto& done : waiting) {
    if (done) done(result);
  }
}

void WorkspaceQueue::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    pending_.clear();
  }
  std::lock_guard delivering(delivering_);
}

}  // namespace mivela
