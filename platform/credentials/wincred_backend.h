// Windows Credential Manager: one generic credential per entry, found by its
// target name and type alone, so a credential with that target name that
// another program wrote is read, replaced and deleted like one of ours. The
// value is the blob, UTF-16 little-endian without a terminating NUL.
#pragma once

#include "platform/credentials/backend.h"

namespace pellix::credentials {

class WinCredBackend final : public Backend {
 public:
  BlobFormat blob_format() const override { return BlobFormat::kUtf16le; }
  // The calls are synchronous; `done` runs before they return.
  void write(const Entry& entry, SecretBuffer blob, Done done) override;
  void read(const Entry& entry, ReadDone done) override;
  void remove(const Entry& entry, Done done) override;
};

}  // namespace pellix::credentials
