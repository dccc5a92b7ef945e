// The Secret Service (GNOME Keyring, KWallet, KeePassXC) through libsecret.
//
// One item per entry, found by the attributes `service` and `username`, the
// names other keyring tools use, so that
//   secret-tool lookup service com.pellix.desktop username access_token
// finds it. Items are matched by these two attributes alone, whatever schema
// name the program that stored them gave: an item another program wrote under
// them is read, replaced and deleted like one of ours. The label is the target
// name; the value is stored as UTF-8 text in the default collection.
#pragma once

#include "platform/credentials/backend.h"

namespace pellix::credentials {

class SecretServiceBackend final : public Backend {
 public:
  BlobFormat blob_format() const override { return BlobFormat::kUtf8; }
  void write(const Entry& entry, SecretBuffer blob, Done done) override;
  void read(const Entry& entry, ReadDone done) override;
  void remove(const Entry& entry, Done done) override;
};

}  // namespace pellix::credentials
