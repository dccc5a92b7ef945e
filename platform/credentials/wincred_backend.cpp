#include "platform/credentials/wincred_backend.h"

#include <windows.h>
// windows.h must come first.
#include <wincred.h>

#include <string>
#include <utility>

#include "platform/credentials/system_backend.h"
#include "platform/text/utf16.h"

namespace pellix::credentials {
namespace {

// The names are well-formed UTF-8: the client built them from JSON text.
std::wstring widen(const std::string& utf8) {
  return text::utf8_to_wide(utf8).value_or(std::wstring());
}

BackendError last_error() {
  return windows_error(static_cast<std::uint32_t>(GetLastError()));
}

}  // namespace

void WinCredBackend::write(const Entry& entry, SecretBuffer blob, Done done) {
  std::wstring target = widen(entry.target_name);
  std::wstring user = widen(entry.user_name);
  std::wstring comment = widen(entry.comment);
  std::wstring alias = widen(entry.target_alias);

  CREDENTIALW credential{};
  credential.Flags = 0;
  credential.Type = CRED_TYPE_GENERIC;
  credential.TargetName = target.data();
  credential.Comment = comment.data();
  // LastWritten stays zero: the system sets it.
  credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
  credential.CredentialBlob = blob.size() != 0 ? blob.data() : nullptr;
  credential.Persist = static_cast<DWORD>(entry.persistence);
  credential.AttributeCount = 0;
  credential.Attributes = nullptr;
  credential.TargetAlias = alias.data();
  credential.UserName = user.data();

  const bool written = CredWriteW(&credential, 0) != FALSE;
  const BackendError error = written ? BackendError{} : last_error();
  // The UTF-16 copy of the value is wiped as `blob` goes.
  blob = SecretBuffer();
  if (!written) {
    done(std::unexpected(error));
    return;
  }
  done({});
}

void WinCredBackend::read(const Entry& entry, ReadDone done) {
  const std::wstring target = widen(entry.target_name);
  PCREDENTIALW found = nullptr;
  if (CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &found) == FALSE) {
    done(std::unexpected(last_error()));
    return;
  }
  SecretBuffer blob(found->CredentialBlob, found->CredentialBlobSize);
  // The system's copy of the secret is wiped before its memory goes back.
  wipe(found->CredentialBlob, found->CredentialBlobSize);
  CredFree(found);
  done(std::move(blob));
}

void WinCredBackend::remove(const Entry& entry, Done done) {
  const std::wstring target = widen(entry.target_name);
  if (CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0) == FALSE) {
    done(std::unexpected(last_error()));
    return;
  }
  done({});
}

Backend& system_backend() {
  static WinCredBackend backend;
  return backend;
}

}  // namespace pellix::credentials
