// The application's task runtime: work that waits on the network or the disk
// runs on worker threads of the application's own, and its result comes back
// on the UI thread. The application ends every task before its context goes:
// it asks each to stop (the work polls its stop token; a transfer ends through
// it) and waits for it, so no task ever touches a destroyed application.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/system/thread.h"

namespace pellix::framework {

using TaskWork = std::function<void(std::stop_token)>;
using TaskDone = std::function<void()>;

class TaskRuntime {
 public:
  // `post` hands a function to the UI thread (the backend's hand-off).
  using Post = std::function<void(std::function<void()>)>;

  explicit TaskRuntime(Post post);
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  // Starts `work` on a worker thread; once it returns, `done` runs on the UI
  // thread, unless the runtime has been shut down meanwhile. Fails with the
  // system's text when no thread can be made, or once shut down.
  std::expected<void, std::string> run(TaskWork work, TaskDone done);

  // Asks every task to stop and waits for all of them; no `done` runs after
  // this. Called on the UI thread as the application ends.
  void shutdown();

  // Tasks whose work, with the hand-off of its result, has not yet ended.
  std::size_t running() const;

 private:
  struct Shared;
  void reap_finished();

  Post m_post;
  std::shared_ptr<Shared> m_shared;
  mutable std::mutex m_mutex;
  std::vector<system::WorkerThread> m_threads;
};

}  // namespace pellix::framework
