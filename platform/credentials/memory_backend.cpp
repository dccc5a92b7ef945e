/*
 * Logs each call, then passes the work to run, which performs it at once or queues it while the
 * store is held. The log therefore shows requests in order, even those not yet carried out.
 */
#include "platform/credentials/memory_backend.h"

#include <utility>

namespace pellix::credentials {

void MemoryBackend::run(std::move_only_function<void()> call) {
  if (m_held) {
    m_pending.push_back(std::move(call));
    return;
  }
  call();
}

std::size_t MemoryBackend::complete_held() {
  // Cleared first, and the queue moved out, so a call made from a completion runs at once and
  // cannot change the list being walked.
  m_held = false;
  auto pending = std::exchange(m_pending, {});
  for (auto& call : pending) {
    call();
  }
  return pending.size();
}

void MemoryBackend::write(const Entry& entry, SecretBuffer blob, Done done) {
  calls.push_back("write " + entry.target_name);
  // The entry is copied because the caller's may be gone when a held call runs. The failure is
  // also looked up then, not when the call is made.
  run([this, entry, blob = std::move(blob), done = std::move(done)]() mutable {
    if (write_failure) {
      done(std::unexpected(*write_failure));
      return;
    }
    entries.insert_or_assign(entry.target_name, Stored{entry, std::move(blob)});
    done({});
  });
}

void MemoryBackend::read(const Entry& entry, ReadDone done) {
  calls.push_back("read " + entry.target_name);
  run([this, target = entry.target_name, done = std::move(done)]() mutable {
    if (read_failure) {
      done(std::unexpected(*read_failure));
      return;
    }
    auto found = entries.find(target);
    if (found == entries.end()) {
      done(std::unexpected(windows_error(1168)));
      return;
    }
    // Hands out a copy, so the entry can be read again.
    done(SecretBuffer(found->second.blob.data(), found->second.blob.size()));
  });
}

void MemoryBackend::remove(const Entry& entry, Done done) {
  calls.push_back("remove " + entry.target_name);
  run([this, target = entry.target_name, done = std::move(done)]() mutable {
    if (remove_failure) {
      done(std::unexpected(*remove_failure));
      return;
    }
    if (entries.erase(target) == 0) {
      done(std::unexpected(windows_error(1168)));
      return;
    }
    done({});
  });
}

}  // namespace pellix::credentials
