#pragma once
// Opens addresses for a program's menus one request at a time on a serial
// queue of its own, since the desktop's answers take seconds at worst: each
// request asks the desktop, then waits for the opener's verdict
// (Workspace::openAfterAsking). A request for an address that is already
// pending does not run again but gets that request's outcome, so repeated
// requests on a slow desktop pile nothing up. Any thread; owned by the
// program's composition root.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mivela/platform/SerialQueue.h"
#include "mivela/platform/Workspace.h"

namespace mivela {

class WorkspaceQueue {
 public:
  WorkspaceQueue(Workspace workspace, std::string label);
  // Closes, then waits for the request under way.
  ~WorkspaceQueue();
  WorkspaceQueue(const WorkspaceQueue&) = delete;
  WorkspaceQueue& operator=(const WorkspaceQueue&) = delete;

  // `done` gets the outcome on the queue's thread; never after close().
  void open(const std::string& url, std::function<void(Workspace::OpenResult)> done);
  // From now on no pending request runs and no `done` is called; a `done`
  // being called is waited for (so not to be called from one). Openers
  // already started keep running: one may be the window it opened.
  void close();

 private:
  struct Request {
    std::string url;
    std::vector<std::function<void(Workspace::OpenResult)>> waiting;
  };
  void run(const std::shared_ptr<Request>& request);

  const Workspace workspace_;
  // Guarded by mutex_: the requests queued or under way, and whether the
  // queue was closed.
  std::mutex mutex_;
  std::vector<std::shared_ptr<Request>> pending_;
  bool closed_ = false;
  // Held while outcomes are handed out, so that close() can wait for them.
  std::mutex delivering_;
  // Last: its worker ends before the fields it uses.
  SerialQueue queue_;
};

}  // namespace mivela
