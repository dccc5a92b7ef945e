// Threads of the shell's own: one that runs a function with a given stack
// size and is waited for, and workers that can be asked to stop and are
// always joined by whoever started them.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

namespace pellix::system {

// Runs `work` on a new thread whose stack is `stack_size` bytes and waits for
// it to end. The error is the OS error text when the thread cannot be made.
std::expected<void, std::string> run_on_thread(std::size_t stack_size,
                                               const std::function<void()>& work);

// A thread running `work`, which polls its stop token to end early. The
// handle's destructor asks it to stop and joins it, so a worker never
// outlives what started it.
class WorkerThread {
 public:
  using Work = std::function<void(std::stop_token)>;

  // The error is the OS error text when the thread cannot be made.
  static std::expected<WorkerThread, std::string> start(std::size_t stack_size, Work work);

  WorkerThread(WorkerThread&&) noexcept;
  WorkerThread& operator=(WorkerThread&&) noexcept;
  ~WorkerThread();

  void request_stop();
  // Whether `work` has returned (the thread may still be ending).
  bool finished() const;
  // Waits for the thread; at most once, later calls return at once.
  void join();

 private:
  struct State;
  explicit WorkerThread(std::unique_ptr<State> state);
  std::unique_ptr<State> m_state;
};

}  // namespace pellix::system
