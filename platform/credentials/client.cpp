/*
 * Checks a page's key and value, builds the stored entry and converts values between UTF-8 text
 * and the backend's blob. The three operations share one path: keychain_entry accepts the key, the
 * backend is called, and its completion turns the result into what the page receives. A refused
 * key or value never reaches the backend. Nothing is kept between calls; each completion owns its
 * `done`, so several operations may be pending at once.
 */
#include "platform/credentials/client.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/text/i18n.h"
#include "platform/text/utf16.h"
#include "platform/text/utf8.h"

#ifndef PELLIX_CREDENTIALS_VERSION
#error "PELLIX_CREDENTIALS_VERSION must name the version the entries are written by"
#endif

namespace pellix::credentials {
namespace {

// The client's own texts, translated where they are answered; what the
// store itself says (the detail) is passed on as it is.
constexpr const char* kNotUtf8 = N_("Data is not UTF-8 encoded");
constexpr const char* kTooLarge = N_("Value is too large to store (max 8192 bytes)");
constexpr const char* kNoMatchingEntry = N_("No matching entry found in secure storage");
constexpr const char* kNoAccess = N_("Couldn't access platform secure storage: {0}");
constexpr const char* kFailure = N_("Platform secure storage failure: {0}");
// Must fit kMaxCommentBytes, or open_entry refuses every entry: 256 less the 9 characters around
// the version leaves 247 for it.
constexpr std::string_view kComment = "Pellix (" PELLIX_CREDENTIALS_VERSION ")";

std::string too_long(std::string_view attribute, std::size_t limit) {
  std::string text = "Attribute '";
  text += attribute;
  text += "' is longer than platform limit of ";
  text += std::to_string(limit);
  text += " chars";
  return text;
}

std::string key_refusal(std::string_view key) {
  std::string text = "Refusing to access keychain entry '";
  text += key;
  text += "'";
  return text;
}

// The decoded text is sized before it is filled, so that no reallocation
// leaves a copy of the secret behind in freed memory.
std::expected<std::string, std::string> decode_utf16le(const SecretBuffer& blob) {
  if (blob.size() % 2 != 0) {
    return std::unexpected(std::string(_(kNotUtf8)));
  }
  const std::uint8_t* bytes = blob.data();
  // Low byte first: AC 20 becomes 0x20AC, which takes three bytes in UTF-8.
  const auto unit = [&](std::size_t at) {
    return static_cast<char16_t>(bytes[2 * at] | (bytes[2 * at + 1] << 8));
  };
  std::size_t length = 0;
  // The first pass checks the text and adds up its length; an unpaired surrogate ends in an error
  // here. The second pass runs over the same units, so its result needs no test.
  if (!text::each_utf16_code_point(blob.size() / 2, unit,
                                   [&](char32_t point) { length += text::utf8_length(point); })) {
    return std::unexpected(std::string(_(kNotUtf8)));
  }
  std::string text(length, '\0');
  char* out = text.data();
  text::each_utf16_code_point(blob.size() / 2, unit,
                              [&](char32_t point) { text::put_utf8(point, out); });
  return text;
}

}  // namespace

std::string_view entry_comment() {
  return kComment;
}

std::expected<void, std::string> check_entry_limits(const Entry& entry) {
  if (entry.user_name.size() > kMaxUserNameBytes) {
    return std::unexpected(too_long("user", kMaxUserNameBytes));
  }
  // open_entry puts a dot into the target, so only an entry filled in by hand can be empty here.
  if (entry.target_name.empty()) {
    return std::unexpected(std::string("Attribute target is invalid: cannot be empty"));
  }
  if (entry.target_name.size() > kMaxTargetNameBytes) {
    return std::unexpected(too_long("target", kMaxTargetNameBytes));
  }
  if (entry.target_alias.size() > kMaxTargetAliasBytes) {
    return std::unexpected(too_long("target alias", kMaxTargetAliasBytes));
  }
  if (entry.comment.size() > kMaxCommentBytes) {
    return std::unexpected(too_long("comment", kMaxCommentBytes));
  }
  return {};
}

// For service com.pellix.desktop and user access_token the target is
// access_token.com.pellix.desktop. The alias stays empty, which the limits allow.
std::expected<Entry, std::string> open_entry(std::string_view service, std::string_view user_name) {
  Entry entry;
  entry.service = service;
  entry.user_name = user_name;
  entry.target_name = std::string(user_name) + "." + std::string(service);
  entry.comment = kComment;
  entry.persistence = Persistence::kEnterprise;
  if (auto checked = check_entry_limits(entry); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  return entry;
}

std::expected<Entry, std::string> keychain_entry(std::string_view key) {
  // The whole key is compared, case included, so Access_Token is refused before an entry is built.
  if (std::ranges::find(kAllowedKeys, key) == std::end(kAllowedKeys)) {
    return std::unexpected(key_refusal(key));
  }
  return open_entry(SECURE_STORE_SERVICE, key);
}

// Only 1168 and 1312 get kinds of their own; the others are failures, and an unlisted code keeps
// its number in the text. The in-memory store reports a missing entry through 1168 as well, so it
// looks the same to the client.
BackendError windows_error(std::uint32_t code) {
  switch (code) {
    case 1168:  // ERROR_NOT_FOUND
      return {ErrorKind::kNotFound, "Windows ERROR_NOT_FOUND"};
    case 1312:
      return {ErrorKind::kNoAccess, "Windows ERROR_NO_SUCH_LOGON_SESSION"};
    case 87:
      return {ErrorKind::kFailure, "Windows ERROR_INVALID_PARAMETER"};
    case 1004:
      return {ErrorKind::kFailure, "Windows ERROR_INVALID_FLAGS"};
    case 2202:
      return {ErrorKind::kFailure, "Windows ERROR_BAD_USERNAME"};
    default:
      return {ErrorKind::kFailure, "Windows error code " + std::to_string(code)};
  }
}

// The detail takes the place of {0}; for a missing entry it is dropped.
std::string error_text(const BackendError& error) {
  switch (error.kind) {
    case ErrorKind::kNotFound:
      return std::string(_(kNoMatchingEntry));
    case ErrorKind::kNoAccess:
      return text::fill(_(kNoAccess), {error.detail});
    case ErrorKind::kFailure:
      break;
  }
  return text::fill(_(kFailure), {error.detail});
}

SecretBuffer encode_value(std::string_view value, BlobFormat format) {
  if (format == BlobFormat::kUtf8) {
    return SecretBuffer(value.data(), value.size());
  }
  // Sized first, then filled in place: no copy of the secret is left behind.
  SecretBuffer blob(2 * text::utf16_length(value));
  // Nothing checks the end of the buffer while writing, so the length above must match what the
  // loop produces. For a€ that is two units, four bytes: 61 00 AC 20.
  std::uint8_t* out = blob.data();
  text::each_utf8_code_point(value, [&](char32_t point) {
    text::put_utf16(point, [&](char16_t unit) {
      *out++ = static_cast<std::uint8_t>(unit & 0xFF);
      *out++ = static_cast<std::uint8_t>(unit >> 8);
    });
  });
  return blob;
}

std::expected<std::string, std::string> decode_value(const SecretBuffer& blob, BlobFormat format) {
  if (format == BlobFormat::kUtf16le) {
    return decode_utf16le(blob);
  }
  const std::string_view text(reinterpret_cast<const char*>(blob.data()), blob.size());
  if (!text::is_valid_utf8(text)) {
    return std::unexpected(std::string(_(kNotUtf8)));
  }
  return std::string(text);
}

void set_secure_value(Backend& backend, std::string_view key, std::string_view value,
                      SetDone done) {
  if (value.size() > MAX_SECURE_VALUE_BYTES) {
    done(std::unexpected(std::string(_(kTooLarge))));
    return;
  }
  auto entry = keychain_entry(key);
  if (!entry) {
    done(std::unexpected(std::move(entry.error())));
    return;
  }
  // Two bytes for each unit: 1280 ASCII letters give exactly 2560 and pass, while 1281 are refused
  // although far below the first limit.
  if (2 * text::utf16_length(value) > kMaxValueUtf16Bytes) {
    done(std::unexpected(too_long("password encoded as UTF-16", kMaxValueUtf16Bytes)));
    return;
  }
  // The entry ends with this function, so a backend that completes later must keep its own copy of
  // what it needs. The blob is passed by value and belongs to the backend from here on.
  backend.write(*entry, encode_value(value, backend.blob_format()),
                [done = std::move(done)](std::expected<void, BackendError> written) mutable {
                  if (!written) {
                    done(std::unexpected(error_text(written.error())));
                    return;
                  }
                  done({});
                });
}

void get_secure_value(Backend& backend, std::string_view key, GetDone done) {
  auto entry = keychain_entry(key);
  if (!entry) {
    done(std::unexpected(std::move(entry.error())));
    return;
  }
  // Captured by value below, so the completion doesn't refer back to the backend.
  const BlobFormat format = backend.blob_format();
  backend.read(*entry, [format, done = std::move(done)](
                           std::expected<SecretBuffer, BackendError> blob) mutable {
    if (!blob) {
      // A missing entry is answered with an empty optional. A stored empty value gives an optional
      // holding an empty string, so the two stay distinct.
      if (blob.error().kind == ErrorKind::kNotFound) {
        done(std::optional<std::string>());
        return;
      }
      done(std::unexpected(error_text(blob.error())));
      return;
    }
    // The blob is wiped when it goes out of scope here.
    auto text = decode_value(*blob, format);
    if (!text) {
      done(std::unexpected(std::move(text.error())));
      return;
    }
    done(std::optional<std::string>(std::move(*text)));
  });
}

void delete_secure_value(Backend& backend, std::string_view key, DeleteDone done) {
  auto entry = keychain_entry(key);
  if (!entry) {
    done(std::unexpected(std::move(entry.error())));
    return;
  }
  backend.remove(*entry,
                 [done = std::move(done)](std::expected<void, BackendError> removed) mutable {
                   // Only a missing entry is forgiven; a locked or failing store is still
                   // reported, as the entry may remain.
                   if (!removed && removed.error().kind != ErrorKind::kNotFound) {
                     done(std::unexpected(error_text(removed.error())));
                     return;
                   }
                   done({});
                 });
}

}  // namespace pellix::credentials
