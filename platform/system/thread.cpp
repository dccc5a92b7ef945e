#include "platform/system/thread.h"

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

}  // namespace pellix::system
