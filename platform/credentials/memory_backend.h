// An in-memory store for unit tests: keeps entries by target name like the
// Credential Manager, can be told to fail any call with any error, and can
// hold its completions back to show what happens while the system waits (for
// the user to unlock the store, say).
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/credentials/backend.h"

namespace pellix::credentials {

class MemoryBackend final : public Backend {
 public:
  struct Stored {
    Entry entry;
    SecretBuffer blob;
  };

  explicit MemoryBackend(BlobFormat format = BlobFormat::kUtf16le) : m_format(format) {}

  BlobFormat blob_format() const override { return m_format; }
  void write(const Entry& entry, SecretBuffer blob, Done done) override;
  void read(const Entry& entry, ReadDone done) override;
  void remove(const Entry& entry, Done done) override;

  // By target name.
  std::map<std::string, Stored, std::less<>> entries;

  // When set, that call fails with this error and changes nothing.
  std::optional<BackendError> write_failure;
  std::optional<BackendError> read_failure;
  std::optional<BackendError> remove_failure;

  // Every call in order, as "write <target>", "read <target>", "remove <target>".
  std::vector<std::string> calls;

  // While held, calls take effect and complete only on complete_held().
  void hold() { m_held = true; }
  // Completes the held calls in order and stops holding; returns how many.
  std::size_t complete_held();
  std::size_t held_count() const { return m_pending.size(); }

 private:
  void run(std::move_only_function<void()> call);

  BlobFormat m_format;
  bool m_held = false;
  std::vector<std::move_only_function<void()>> m_pending;
};

}  // namespace pellix::credentials
