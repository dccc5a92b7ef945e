#include "platform/framework/tasks.h"

#include <atomic>
#include <utility>

namespace pellix::framework {
namespace {

// The workers do the network's waiting and little else; libcurl and the
// hashing stay far below this.
constexpr std::size_t kWorkerStack = 8u * 1024u * 1024u;

}  // namespace

// What a task's hand-off to the UI thread checks: whether the runtime still
// takes results. Shared so that a hand-off queued behind the end of the loop
// finds the runtime closed rather than gone.
struct TaskRuntime::Shared {
  std::atomic<bool> closed{false};
};

TaskRuntime::TaskRuntime(Post post)
    : m_post(std::move(post)), m_shared(std::make_shared<Shared>()) {}

TaskRuntime::~TaskRuntime() {
  shutdown();
}

std::expected<void, std::string> TaskRuntime::run(TaskWork work, TaskDone done) {
  if (m_shared->closed.load()) {
    return std::unexpected(std::string("the application is ending"));
  }
  reap_finished();
  auto shared = m_shared;
  auto body = [shared, post = m_post, work = std::move(work),
               done = std::move(done)](std::stop_token stop) mutable {
    work(stop);
    if (stop.stop_requested() || shared->closed.load()) {
      return;
    }
    post([shared, done = std::move(done)] {
      if (!shared->closed.load() && done) {
        done();
      }
    });
  };
  auto thread = system::WorkerThread::start(kWorkerStack, std::move(body));
  if (!thread) {
    return std::unexpected(thread.error());
  }
  std::lock_guard lock(m_mutex);
  m_threads.push_back(std::move(*thread));
  return {};
}

void TaskRuntime::shutdown() {
  m_shared->closed.store(true);
  std::vector<system::WorkerThread> threads;
  {
    std::lock_guard lock(m_mutex);
    threads = std::move(m_threads);
    m_threads.clear();
  }
  for (auto& thread : threads) {
    thread.request_stop();
  }
  for (auto& thread : threads) {
    thread.join();
  }
}

std::size_t TaskRuntime::running() const {
  std::lock_guard lock(m_mutex);
  std::size_t count = 0;
  for (const auto& thread : m_threads) {
    count += thread.finished() ? 0 : 1;
  }
  return count;
}

void TaskRuntime::reap_finished() {
  std::vector<system::WorkerThread> ended;
  {
    std::lock_guard lock(m_mutex);
    for (auto it = m_threads.begin(); it != m_threads.end();) {
      if (it->finished()) {
        ended.push_back(std::move(*it));
        it = m_threads.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Their work has returned; joining them here takes no time.
}

}  // namespace pellix::framework
