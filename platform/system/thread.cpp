/*
 * Runs callables on native threads, which let the caller choose the stack size. run_on_thread
 * blocks until the work returns, so it can lend the new thread a pointer to the caller's function.
 * WorkerThread::start returns at once, so it moves the work into a heap State that the thread and
 * the handle share. Stopping is cooperative: destruction and move assignment request a stop, then
 * join, and only then let the State go.
 */
#include "platform/system/thread.h"

#include <atomic>

#include "platform/system/os_error.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace pellix::system {

#ifdef _WIN32

std::expected<void, std::string> run_on_thread(std::size_t stack_size,
                                               const std::function<void()>& work) {
  // With the reservation flag stack_size is the address space reserved for the stack; without it,
  // it would be the part committed at the start.
  HANDLE thread = CreateThread(
      nullptr, stack_size,
      [](LPVOID data) -> DWORD {
        (*static_cast<const std::function<void()>*>(data))();
        return 0;
      },
      const_cast<std::function<void()>*>(&work), STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) {
    return std::unexpected(os_error_text(static_cast<int>(GetLastError())));
  }
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return {};
}

#else

std::expected<void, std::string> run_on_thread(std::size_t stack_size,
                                               const std::function<void()>& work) {
  pthread_attr_t attributes;
  if (int error = pthread_attr_init(&attributes); error != 0) {
    return std::unexpected(os_error_text(error));
  }
  // A size the system rejects, such as one below its minimum, skips thread creation and is
  // reported after the attributes are destroyed. The pthread calls return their error number
  // rather than setting errno.
  int error = pthread_attr_setstacksize(&attributes, stack_size);
  pthread_t thread;
  if (error == 0) {
    error = pthread_create(
        &thread, &attributes,
        [](void* data) -> void* {
          (*static_cast<const std::function<void()>*>(data))();
          return nullptr;
        },
        const_cast<std::function<void()>*>(&work));
  }
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    return std::unexpected(os_error_text(error));
  }
  pthread_join(thread, nullptr);
  return {};
}

#endif

// Its address stays the same when the handle moves, so the raw pointer given to the thread remains
// valid.
struct WorkerThread::State {
  Work work;
  std::stop_source stop;
  std::atomic<bool> finished{false};
  // Used only by join, not by the worker, so it needs no atomic.
  bool joined = false;
#ifdef _WIN32
  HANDLE thread = nullptr;
#else
  pthread_t thread{};
#endif

  void run() {
    work(stop.get_token());
    // Pairs with the acquire load in finished(): a caller that sees true also sees what the work
    // wrote.
    finished.store(true, std::memory_order_release);
  }
};

WorkerThread::WorkerThread(std::unique_ptr<State> state) : m_state(std::move(state)) {}
WorkerThread::WorkerThread(WorkerThread&&) noexcept = default;

WorkerThread& WorkerThread::operator=(WorkerThread&& other) noexcept {
  if (this != &other) {
    request_stop();
    join();
    m_state = std::move(other.m_state);
  }
  return *this;
}

WorkerThread::~WorkerThread() {
  request_stop();
  join();
}

void WorkerThread::request_stop() {
  if (m_state) {
    m_state->stop.request_stop();
  }
}

bool WorkerThread::finished() const {
  // A moved-from handle has no State and counts as finished.
  return !m_state || m_state->finished.load(std::memory_order_acquire);
}

std::expected<WorkerThread, std::string> WorkerThread::start(std::size_t stack_size, Work work) {
  auto state = std::make_unique<State>();
  state->work = std::move(work);
#ifdef _WIN32
  state->thread = CreateThread(
      nullptr, stack_size,
      [](LPVOID data) -> DWORD {
        static_cast<State*>(data)->run();
        return 0;
      },
      state.get(), STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (state->thread == nullptr) {
    return std::unexpected(os_error_text(static_cast<int>(GetLastError())));
  }
#else
  pthread_attr_t attributes;
  if (int error = pthread_attr_init(&attributes); error != 0) {
    return std::unexpected(os_error_text(error));
  }
  int error = pthread_attr_setstacksize(&attributes, stack_size);
  if (error == 0) {
    error = pthread_create(
        &state->thread, &attributes,
        [](void* data) -> void* {
          static_cast<State*>(data)->run();
          return nullptr;
        },
        state.get());
  }
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    return std::unexpected(os_error_text(error));
  }
#endif
  return WorkerThread(std::move(state));
}

void WorkerThread::join() {
  if (!m_state || m_state->joined) {
    return;
  }
  // A thread may be joined only once, and the destructor calls join again after an explicit one.
  m_state->joined = true;
#ifdef _WIN32
  WaitForSingleObject(m_state->thread, INFINITE);
  CloseHandle(m_state->thread);
#else
  pthread_join(m_state->thread, nullptr);
#endif
}

}  // namespace pellix::system
