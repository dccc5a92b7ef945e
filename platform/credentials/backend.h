// The seam between the credential-store client and the system's store: one
// entry per key, written or replaced, read and deleted as a whole. The calls
// mirror the system's own (CredWriteW / CredReadW / CredDeleteW on Windows,
// store / search / delete on the Secret Service) and complete through a
// callback, because the system may ask the user to unlock the store first and
// the UI loop must keep running meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>

namespace pellix::credentials {

// Overwrites memory with zeros in a way the optimiser may not drop.
void wipe(void* data, std::size_t size);

// A byte buffer for secret material: never copied, wiped before its memory is
// released.
class SecretBuffer {
 public:
  SecretBuffer() = default;
  // `size` zero bytes.
  explicit SecretBuffer(std::size_t size);
  SecretBuffer(const void* data, std::size_t size);
  ~SecretBuffer();

  SecretBuffer(SecretBuffer&& other) noexcept;
  SecretBuffer& operator=(SecretBuffer&& other) noexcept;
  SecretBuffer(const SecretBuffer&) = delete;
  SecretBuffer& operator=(const SecretBuffer&) = delete;

  std::uint8_t* data() { return m_data; }
  const std::uint8_t* data() const { return m_data; }
  std::size_t size() const { return m_size; }
  std::span<const std::uint8_t> bytes() const { return {m_data, m_size}; }

 private:
  void release();

  std::uint8_t* m_data = nullptr;
  std::size_t m_size = 0;
};

// How long an entry lives; the values are those of CRED_PERSIST_*.
enum class Persistence : std::uint8_t {
  kSession = 1,
  kLocalMachine = 2,
  kEnterprise = 3,
};

// One stored credential, as the client fills it in before any system call.
struct Entry {
  std::string service;       // the owning application, SECURE_STORE_SERVICE
  std::string user_name;     // the key
  std::string target_name;   // "<key>.<service>": what the entry is found by
  std::string target_alias;  // empty
  std::string comment;       // names the storing component and its version
  Persistence persistence = Persistence::kEnterprise;
};

// How a backend keeps the value's text: Credential Manager blobs are UTF-16
// little-endian, Secret Service secrets UTF-8 text.
enum class BlobFormat : std::uint8_t {
  kUtf16le,
  kUtf8,
};

// Why a backend call failed. The kind chooses the text the page sees; the
// detail is the system's own wording of the cause.
enum class ErrorKind : std::uint8_t {
  // No entry with that target name.
  kNotFound,
  // The store could not be reached or opened: no session, no service, or a
  // locked store the user did not unlock.
  kNoAccess,
  // Anything else the store reported.
  kFailure,
};

struct BackendError {
  ErrorKind kind;
  std::string detail;
  bool operator==(const BackendError&) const = default;
};

// A Windows system error code, as GetLastError gives it after a failed
// CredWriteW / CredReadW / CredDeleteW, in the terms above.
BackendError windows_error(std::uint32_t code);

class Backend {
 public:
  // Every call fails with ErrorKind::kNotFound when no entry has the target
  // name, as the system calls do; the client decides what that means.
  using Done = std::move_only_function<void(std::expected<void, BackendError>)>;
  using ReadDone = std::move_only_function<void(std::expected<SecretBuffer, BackendError>)>;

  virtual ~Backend() = default;

  virtual BlobFormat blob_format() const = 0;

  // Creates the entry, or replaces one with the same target name (whoever
  // wrote it), with `blob` as its value. The backend wipes its own copies.
  virtual void write(const Entry& entry, SecretBuffer blob, Done done) = 0;
  virtual void read(const Entry& entry, ReadDone done) = 0;
  virtual void remove(const Entry& entry, Done done) = 0;
};

}  // namespace pellix::credentials
