// The credential-store client: which keys may be kept, the limits checked
// before any system call, the layout of a stored entry, and the texts that
// reach the page. It turns values into the backend's blob format and back,
// and wipes every temporary copy of a value it makes.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/credentials/backend.h"

namespace pellix::credentials {

// The application's identifier; every entry belongs to it.
inline constexpr std::string_view SECURE_STORE_SERVICE = "com.pellix.desktop";
// Counted in bytes of the value's UTF-8 encoding.
inline constexpr std::size_t MAX_SECURE_VALUE_BYTES = 8192;

// The keys a page may address, matched exactly.
inline constexpr std::string_view kAllowedKeys[] = {"access_token", "refresh_token"};

// Limits of a stored entry, in UTF-8 bytes of each name, and of the value in
// bytes of its UTF-16 encoding (the Credential Manager's, applied on every
// system so that a value stored on one fits on all).
inline constexpr std::size_t kMaxUserNameBytes = 513;
inline constexpr std::size_t kMaxTargetNameBytes = 32767;
inline constexpr std::size_t kMaxTargetAliasBytes = 256;
inline constexpr std::size_t kMaxCommentBytes = 256;
inline constexpr std::size_t kMaxValueUtf16Bytes = 2560;

// What the entries say about who wrote them.
std::string_view entry_comment();

// An entry for `user_name` of `service`, its fields filled in and its names
// checked against the limits. Makes no system call.
std::expected<Entry, std::string> open_entry(std::string_view service, std::string_view user_name);

// The limit texts for an entry whose names were set by hand.
std::expected<void, std::string> check_entry_limits(const Entry& entry);

// The entry for a page's key, or the key refusal when the key is not allowed.
std::expected<Entry, std::string> keychain_entry(std::string_view key);

// The text for a failed backend call. A missing entry is no error for reads
// and deletes, so the text for it is the one writing gives.
std::string error_text(const BackendError& error);

using SetDone = std::move_only_function<void(std::expected<void, std::string>)>;
// The stored text, or nothing when no entry exists.
using GetDone =
    std::move_only_function<void(std::expected<std::optional<std::string>, std::string>)>;
using DeleteDone = std::move_only_function<void(std::expected<void, std::string>)>;

// The three operations behind the page commands. Each calls `done` exactly
// once: at once when a check fails, else when the backend completes.
// Checks, in order: value size, key, value size in UTF-16.
void set_secure_value(Backend& backend, std::string_view key, std::string_view value, SetDone done);
void get_secure_value(Backend& backend, std::string_view key, GetDone done);
// Succeeds also when no entry existed.
void delete_secure_value(Backend& backend, std::string_view key, DeleteDone done);

// Blob conversions, exposed for the backends' tests. Encoding assumes
// well-formed UTF-8 (what the JSON reader yields); decoding is strict and
// fails with the "not UTF-8" text on an odd size, an unpaired surrogate or
// bytes that are not UTF-8.
SecretBuffer encode_value(std::string_view value, BlobFormat format);
std::expected<std::string, std::string> decode_value(const SecretBuffer& blob, BlobFormat format);

}  // namespace pellix::credentials
