// Running a function on a thread of its own with a given stack size.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace pellix::system {

// Runs `work` on a new thread whose stack is `stack_size` bytes and waits for
// it to end. The error is the OS error text when the thread cannot be made.
std::expected<void, std::string> run_on_thread(std::size_t stack_size,
                                               const std::function<void()>& work);

}  // namespace pellix::system
