/*
 * Keeps secret bytes in a heap array with a single owner. Moves hand the array over; the
 * destructor and move assignment go through release, which wipes before freeing.
 */
#include <cstring>
#include <utility>

#include "platform/credentials/backend.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <string.h>
#endif

namespace pellix::credentials {

void wipe(void* data, std::size_t size) {
  if (data == nullptr || size == 0) {
    return;
  }
#if defined(_WIN32)
  SecureZeroMemory(data, size);
#else
  explicit_bzero(data, size);
#endif
}

SecretBuffer::SecretBuffer(std::size_t size) : m_data(new std::uint8_t[size]()), m_size(size) {}

SecretBuffer::SecretBuffer(const void* data, std::size_t size) : SecretBuffer(size) {
  // With size 0 the source may be null, which memcpy does not allow.
  if (size != 0) {
    std::memcpy(m_data, data, size);
  }
}

SecretBuffer::~SecretBuffer() {
  release();
}

// The source is left null with size 0, so its destructor has nothing to wipe.
SecretBuffer::SecretBuffer(SecretBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)) {}

SecretBuffer& SecretBuffer::operator=(SecretBuffer&& other) noexcept {
  // Without this check, moving a buffer onto itself would wipe its contents.
  if (this != &other) {
    release();
    m_data = std::exchange(other.m_data, nullptr);
    m_size = std::exchange(other.m_size, 0);
  }
  return *this;
}

void SecretBuffer::release() {
  wipe(m_data, m_size);
  delete[] m_data;
  m_data = nullptr;
  m_size = 0;
}

}  // namespace pellix::credentials
