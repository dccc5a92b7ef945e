// The secure value commands over the in-memory store: the order of the
// checks, the limits, what is stored and read back, and the texts of every
// failure the store can report.
#include "src/commands/secure_values.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/credentials/client.h"
#include "platform/credentials/memory_backend.h"

namespace pellix {
namespace {

using credentials::BackendError;
using credentials::BlobFormat;
using credentials::ErrorKind;
using credentials::MemoryBackend;
using credentials::windows_error;
using framework::CommandResult;
using framework::Invocation;
using framework::Json;
using framework::Payload;
using framework::Reply;

using Command = void (*)(credentials::Backend&, Invocation&);

// Runs the set, get and delete commands through Call, which records their replies, against a
// MemoryBackend whose entries, call list, injected failures and held requests the tests inspect or
// steer. Arguments are read first, then a new value is checked for size, key and UTF-16 length,
// and after that the store is reached. Text is encoded into a blob on the way in and decoded on
// the way out. Tables use a fresh store per row, so leftovers from one row cannot affect the next.
constexpr std::string_view kAccessTarget = "access_token.com.pellix.desktop";
// The limit is in bytes although the text says chars: 2560 bytes hold 1280 UTF-16 code units.
const std::string kUtf16Limit =
    "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars";
// Counts the UTF-8 bytes of the value as it arrives, before any conversion, so it is a separate
// limit from the one above.
const std::string kTooLarge = "Value is too large to store (max 8192 bytes)";
const std::string kNotUtf8 = "Data is not UTF-8 encoded";

// One call of a command, with every reply it sent.
struct Call {
  Call(Command command, credentials::Backend& store, Payload payload) {
    invocation.command = "secure";
    invocation.payload = std::move(payload);
    // The callback keeps a pointer to this Call, so the object must stay in place, neither moved
    // nor destroyed, until the store has replied.
    invocation.reply =
        Reply([this](CommandResult result) { replies.push_back(std::move(result)); });
    // The command runs inside the constructor. With a store that answers at once, the reply is
    // already recorded when the constructor returns.
    command(store, invocation);
  }
  // The one reply; fails the test when there is none or more.
  CommandResult result() const {
    // Non-fatal, because a function that returns a value cannot use ASSERT. The next line
    // therefore guards front() against an empty list and gives a recognisable error instead.
    EXPECT_EQ(replies.size(), 1U);
    return replies.empty() ? CommandResult(std::unexpected("no reply")) : replies.front();
  }
  Invocation invocation;
  std::vector<CommandResult> replies;
};

// The temporary Call lives until the end of the statement, which is enough for a store that
// answers at once. With a held store, use a named Call, as the last of the command tests does.
CommandResult set(credentials::Backend& store, std::string_view key, std::string_view value) {
  return Call(&set_secure_value, store, Json{{"key", key}, {"value", value}}).result();
}
CommandResult get(credentials::Backend& store, std::string_view key) {
  return Call(&get_secure_value, store, Json{{"key", key}}).result();
}
CommandResult remove(credentials::Backend& store, std::string_view key) {
  return Call(&delete_secure_value, store, Json{{"key", key}}).result();
}

// Builds the error side of a CommandResult, so a refusal can be compared with == like any success.
CommandResult fails(std::string text) {
  return std::unexpected(std::move(text));
}
// A success whose value is JSON null, not an error: the reply to a set, to a delete and to a get
// that finds nothing.
const CommandResult kNull = Json(nullptr);

// Counts pieces, not bytes: 641 times a four-byte character gives 2564 bytes.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) {
    text += piece;
  }
  return text;
}

// An absent entry and an empty blob both give an empty vector, so a caller that must tell them
// apart needs a second check, such as a get.
std::vector<std::uint8_t> stored_bytes(const MemoryBackend& store, std::string_view target) {
  auto found = store.entries.find(target);
  if (found == store.entries.end()) {
    return {};
  }
  auto bytes = found->second.blob.bytes();
  return {bytes.begin(), bytes.end()};
}

// Places raw bytes in the store without going through a command, so they need not be valid text.
// The fatal check ends just this helper, not the test that called it.
void put_blob(MemoryBackend& store, std::vector<std::uint8_t> bytes) {
  auto entry = credentials::keychain_entry("access_token");
  ASSERT_TRUE(entry);
  // Replaces an existing entry, which lets a test plant the same bad blob again after a set has
  // overwritten it.
  store.entries.insert_or_assign(
      std::string(kAccessTarget),
      MemoryBackend::Stored{*entry, credentials::SecretBuffer(bytes.data(), bytes.size())});
}

TEST(SecureValues, KeysOutsideTheAllowListAreRefusedBeforeTheStore) {
  // Near misses of an allowed key: other capitals, a trailing blank, nothing at all. The last one
  // needs its explicit length of 13, twelve letters and signs plus the NUL; without it the string
  // would end at the NUL and be the allowed key.
  const std::vector<std::string> keys = {"Access_Token",  "",
                                         "access_token ", "ACCESS_TOKEN",
                                         "id_token",      std::string("access_token\0", 13)};
  for (const std::string& key : keys) {
    const std::string refusal = "Refusing to access keychain entry '" + key + "'";
    MemoryBackend store;
    EXPECT_EQ(set(store, key, "secret"), fails(refusal)) << key;
    EXPECT_EQ(get(store, key), fails(refusal)) << key;
    EXPECT_EQ(remove(store, key), fails(refusal)) << key;
    // An empty call list shows that the refusal came before any contact with the store, not from a
    // failed lookup.
    EXPECT_TRUE(store.calls.empty()) << key;
  }
}

TEST(SecureValues, SetChecksSizeThenKeyThenUtf16Size) {
  const std::string emoji = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 code units
  struct Case {
    std::string name;
    std::string key;
    std::string value;
    CommandResult expected;
    // Read for the accepted rows alone; the failing rows leave it at 0.
    std::size_t blob_bytes = 0;
  };
  // Each ASCII character takes one code unit, so 1280 of them fill the 2560 bytes exactly. A
  // character outside the BMP takes two units: 640 give 2560 bytes, 641 give 2564. 1279 ASCII and
  // one such character make 1281 units, or 2562 bytes. Rows that break two rules show which check
  // comes first.
  const std::vector<Case> cases = {
      {"too large wins over a bad key", "Access_Token", std::string(9000, 'a'), fails(kTooLarge)},
      {"8193 bytes", "access_token", std::string(8193, 'a'), fails(kTooLarge)},
      {"8192 ASCII bytes pass the size check but not UTF-16", "access_token",
       std::string(8192, 'a'), fails(kUtf16Limit)},
      {"a bad key wins over the UTF-16 limit", "Access_Token", std::string(1281, 'a'),
       fails("Refusing to access keychain entry 'Access_Token'")},
      {"1281 ASCII characters", "access_token", std::string(1281, 'a'), fails(kUtf16Limit)},
      {"1280 ASCII characters", "access_token", std::string(1280, 'a'), kNull, 2560},
      {"641 characters outside the BMP", "access_token", repeat(emoji, 641), fails(kUtf16Limit)},
      {"640 characters outside the BMP", "refresh_token", repeat(emoji, 640), kNull, 2560},
      {"1279 ASCII and one outside the BMP", "access_token", std::string(1279, 'a') + emoji,
       fails(kUtf16Limit)},
      {"the empty value", "access_token", "", kNull, 0},
  };
  for (const Case& c : cases) {
    MemoryBackend store;
    EXPECT_EQ(set(store, c.key, c.value), c.expected) << c.name;
    if (c.expected) {
      // The target name is the key, a dot and the service name.
      const std::string target = c.key + ".com.pellix.desktop";
      EXPECT_EQ(stored_bytes(store, target).size(), c.blob_bytes) << c.name;
      // The read back also covers the empty value, where a blob size of 0 would not show that an
      // entry exists.
      EXPECT_EQ(get(store, c.key), CommandResult(Json(c.value))) << c.name;
    } else {
      // Even the UTF-16 limit is found before the store is called, so a refused value cannot
      // disturb an existing entry.
      EXPECT_TRUE(store.calls.empty()) << c.name;
    }
  }
}

TEST(SecureValues, StoresOneEntryPerKeyLaidOutForTheCredentialManager) {
  MemoryBackend store;
  // The three characters need 1, 1 and 2 code units, so the blob has 8 bytes. The last one becomes
  // the surrogates D83D and DE00, stored low byte first as 3D D8 00 DE.
  ASSERT_EQ(set(store, "access_token", "a\xC3\xA9\xF0\x9F\x98\x80"), kNull);  // "aé😀"
  // Fatal, because at() on the next line throws when the entry is missing.
  ASSERT_EQ(store.entries.count(kAccessTarget), 1U);
  const credentials::Entry& entry = store.entries.at(std::string(kAccessTarget)).entry;
  EXPECT_EQ(entry.target_name, "access_token.com.pellix.desktop");
  EXPECT_EQ(entry.user_name, "access_token");
  EXPECT_EQ(entry.service, "com.pellix.desktop");
  EXPECT_EQ(entry.target_alias, "");
  // Pins the length of the comment but not its wording, which is printed if the length differs.
  EXPECT_EQ(entry.comment.size(), 14U) << entry.comment;
  EXPECT_EQ(entry.persistence, credentials::Persistence::kEnterprise);
  // UTF-16 little-endian, no terminating NUL.
  EXPECT_EQ(stored_bytes(store, kAccessTarget),
            (std::vector<std::uint8_t>{0x61, 0x00, 0xE9, 0x00, 0x3D, 0xD8, 0x00, 0xDE}));

  // A second set replaces; the other key is an entry of its own.
  ASSERT_EQ(set(store, "access_token", "second"), kNull);
  ASSERT_EQ(set(store, "refresh_token", "other"), kNull);
  // Three sets have run, two of them for the same key, so two entries are expected.
  EXPECT_EQ(store.entries.size(), 2U);
  EXPECT_EQ(get(store, "access_token"), CommandResult(Json("second")));
  EXPECT_EQ(get(store, "refresh_token"), CommandResult(Json("other")));
}

TEST(SecureValues, MissingEntriesReadAndDeleteAsNull) {
  MemoryBackend store;
  EXPECT_EQ(get(store, "access_token"), kNull);
  // Deleting what is not there succeeds, so a caller can repeat a delete without looking first.
  EXPECT_EQ(remove(store, "access_token"), kNull);

  ASSERT_EQ(set(store, "access_token", "token"), kNull);
  EXPECT_EQ(remove(store, "access_token"), kNull);
  EXPECT_EQ(remove(store, "access_token"), kNull);
  EXPECT_EQ(get(store, "access_token"), kNull);
  EXPECT_TRUE(store.entries.empty());
}

TEST(SecureValues, StoreErrorsByCode) {
  struct Case {
    BackendError error;
    std::string text;
    // What get and delete reply for it, when not the same text.
    std::optional<CommandResult> read_and_delete;
  };
  const std::string no_access = "Couldn't access platform secure storage: ";
  const std::string failure = "Platform secure storage failure: ";
  // In the first row the store reports that nothing was found. A set passes that on as an error,
  // while get and delete turn it into null. Codes without a known name are printed as numbers, and
  // the largest 32-bit one shows that they are printed unsigned.
  const std::vector<Case> cases = {
      {windows_error(1168), "No matching entry found in secure storage", kNull},
      {windows_error(1312), no_access + "Windows ERROR_NO_SUCH_LOGON_SESSION", {}},
      {windows_error(87), failure + "Windows ERROR_INVALID_PARAMETER", {}},
      {windows_error(1004), failure + "Windows ERROR_INVALID_FLAGS", {}},
      {windows_error(2202), failure + "Windows ERROR_BAD_USERNAME", {}},
      {windows_error(5), failure + "Windows error code 5", {}},
      {windows_error(0), failure + "Windows error code 0", {}},
      {windows_error(4294967295U), failure + "Windows error code 4294967295", {}},
      {{ErrorKind::kNoAccess, "Cannot autolaunch D-Bus without X11 $DISPLAY"},
       no_access + "Cannot autolaunch D-Bus without X11 $DISPLAY",
       {}},
      {{ErrorKind::kFailure, "Unexpected reply"}, failure + "Unexpected reply", {}},
  };
  for (const Case& c : cases) {
    // Without an entry of its own, a row expects get and delete to fail with the same text as set.
    const CommandResult read_and_delete = c.read_and_delete.value_or(fails(c.text));
    MemoryBackend store;
    // Stored before any failure is set, so the last check in the loop has a known value to find.
    ASSERT_EQ(set(store, "access_token", "before"), kNull);

    // Writes, reads and removals have separate failure slots, each filled just before the command
    // that meets it.
    store.write_failure = c.error;
    EXPECT_EQ(set(store, "access_token", "after"), fails(c.text)) << c.text;
    store.read_failure = c.error;
    EXPECT_EQ(get(store, "access_token"), read_and_delete) << c.text;
    store.remove_failure = c.error;
    EXPECT_EQ(remove(store, "access_token"), read_and_delete) << c.text;

    // The failed calls left the entry as it was.
    store.write_failure.reset();
    // Cleared so that the get below reaches the entry and not the injected error.
    store.read_failure.reset();
    store.remove_failure.reset();
    EXPECT_EQ(get(store, "access_token"), CommandResult(Json("before"))) << c.text;
  }
}

TEST(SecureValues, BlobsThatAreNotTextFailToReadButCanBeReplacedAndDeleted) {
  struct Case {
    std::string name;
    BlobFormat format;
    std::vector<std::uint8_t> blob;
    CommandResult expected;
  };
  // In UTF-16 a surrogate counts only as a high one followed by a low one: 3D D8 00 DE is D83D
  // DE00, or U+1F600, while either half alone is refused. A NUL is ordinary text and is kept. In
  // UTF-8, E2 82 lacks its third byte, and ED A0 80 would encode the surrogate D800, which UTF-8
  // forbids.
  const std::vector<Case> cases = {
      {"odd size", BlobFormat::kUtf16le, {0x61, 0x00, 0x62}, fails(kNotUtf8)},
      {"a lone high surrogate at the end",
       BlobFormat::kUtf16le,
       {0x61, 0x00, 0x3D, 0xD8},
       fails(kNotUtf8)},
      {"a high surrogate before a letter",
       BlobFormat::kUtf16le,
       {0x3D, 0xD8, 0x61, 0x00},
       fails(kNotUtf8)},
      {"a lone low surrogate", BlobFormat::kUtf16le, {0x00, 0xDE, 0x61, 0x00}, fails(kNotUtf8)},
      {"a surrogate pair",
       BlobFormat::kUtf16le,
       {0x3D, 0xD8, 0x00, 0xDE},
       Json("\xF0\x9F\x98\x80")},
      {"a NUL inside", BlobFormat::kUtf16le, {0x61, 0x00, 0x00, 0x00}, Json(std::string("a\0", 2))},
      {"UTF-8 text", BlobFormat::kUtf8, {0x61, 0xC3, 0xA9}, Json("a\xC3\xA9")},
      {"Latin-1 bytes", BlobFormat::kUtf8, {0xFF, 0xFE, 0x61}, fails(kNotUtf8)},
      {"a truncated sequence", BlobFormat::kUtf8, {0x61, 0xE2, 0x82}, fails(kNotUtf8)},
      {"an encoded surrogate", BlobFormat::kUtf8, {0xED, 0xA0, 0x80}, fails(kNotUtf8)},
  };
  for (const Case& c : cases) {
    // The store's format decides how its blobs are decoded, so each row has to match its bytes to
    // a format.
    MemoryBackend store(c.format);
    put_blob(store, c.blob);
    EXPECT_EQ(get(store, "access_token"), c.expected) << c.name;
    // A set has to work without decoding the old blob, or an unreadable entry could not be
    // repaired from the page.
    ASSERT_EQ(set(store, "access_token", "replaced"), kNull) << c.name;
    EXPECT_EQ(get(store, "access_token"), CommandResult(Json("replaced"))) << c.name;
    // The set above replaced the bad blob, so it is planted again to show that a delete does not
    // decode it either.
    put_blob(store, c.blob);
    EXPECT_EQ(remove(store, "access_token"), kNull) << c.name;
    EXPECT_TRUE(store.entries.empty()) << c.name;
  }
}

TEST(SecureValues, ArgumentsAreReadKeyFirstAndNothingRunsOnAnError) {
  const std::string set_key = "invalid args `key` for command `set_secure_value`: ";
  const std::string set_value = "invalid args `value` for command `set_secure_value`: ";
  struct Case {
    Command command;
    Payload payload;
    std::string expected;
  };
  // With the key missing and the value of the wrong type, the key is reported. In the fourth row
  // the key is one the allow list refuses, yet the null value is reported, so both arguments are
  // read before the key is judged. Argument names are case-sensitive: "Key" does not stand in for
  // "key". A payload of raw bytes has no keys and gets a text of its own.
  const std::vector<Case> cases = {
      {&set_secure_value, Json::object(),
       set_key + "command set_secure_value missing required key key"},
      {&set_secure_value, Json{{"value", 5}},
       set_key + "command set_secure_value missing required key key"},
      {&set_secure_value, Json{{"key", "access_token"}, {"value", 5}},
       set_value + "invalid type: integer `5`, expected a string"},
      {&set_secure_value, Json{{"key", "Access_Token"}, {"value", nullptr}},
       set_value + "invalid type: null, expected a string"},
      {&set_secure_value, std::vector<std::uint8_t>{1, 2},
       set_key + "command set_secure_value expected a value for key key but the IPC call used a "
                 "bytes payload"},
      {&get_secure_value, Json{{"Key", "access_token"}},
       "invalid args `key` for command `get_secure_value`: command get_secure_value missing "
       "required key key"},
      {&delete_secure_value, Json{{"key", true}},
       "invalid args `key` for command `delete_secure_value`: invalid type: boolean `true`, "
       "expected a string"},
  };
  for (const Case& c : cases) {
    MemoryBackend store;
    // The row is const, so its payload is copied into the call.
    EXPECT_EQ(Call(c.command, store, c.payload).result(), fails(c.expected)) << c.expected;
    EXPECT_TRUE(store.calls.empty()) << c.expected;
  }
}

TEST(SecureValues, RepliesWhenTheStoreAnswersNotBefore) {
  MemoryBackend store;
  // Has to come before hold(): this helper needs its reply within the statement.
  ASSERT_EQ(set(store, "access_token", "before"), kNull);
  store.hold();

  // Named objects, because the replies arrive later through a pointer to each Call, which has to
  // outlive complete_held().
  Call writing(&set_secure_value, store, Json{{"key", "access_token"}, {"value", "after"}});
  Call reading(&get_secure_value, store, Json{{"key", "access_token"}});
  Call deleting(&delete_secure_value, store, Json{{"key", "refresh_token"}});
  EXPECT_TRUE(writing.replies.empty());
  EXPECT_TRUE(reading.replies.empty());
  EXPECT_TRUE(deleting.replies.empty());
  EXPECT_EQ(store.held_count(), 3U);

  EXPECT_EQ(store.complete_held(), 3U);
  EXPECT_EQ(writing.result(), kNull);
  // The read was issued after the write and sees its value, so held requests take effect in the
  // order they were made.
  EXPECT_EQ(reading.result(), CommandResult(Json("after")));
  // No refresh_token was ever stored, and the late reply is null just as for an immediate delete.
  EXPECT_EQ(deleting.result(), kNull);
}

TEST(EntryLimits, NamesLongerThanTheSystemAllowsAreRefused) {
  auto base = credentials::open_entry("com.pellix.desktop", "access_token");
  ASSERT_TRUE(base);
  struct Case {
    std::string name;
    // A plain function pointer; the lambdas below convert to it because they capture nothing.
    void (*change)(credentials::Entry&);
    std::string expected;  // empty: accepted
  };
  // Limits are tested in pairs, the longest accepted length and one more. Length is counted in
  // bytes: 257 times a two-byte letter makes 514 and is refused, although it is just 257
  // characters. An empty target has a check and a text of its own.
  const std::vector<Case> cases = {
      {"user 513", [](auto& e) { e.user_name.assign(513, 'u'); }, ""},
      {"user 514", [](auto& e) { e.user_name.assign(514, 'u'); },
       "Attribute 'user' is longer than platform limit of 513 chars"},
      {"user counted in UTF-8 bytes", [](auto& e) { e.user_name = repeat("\xC3\xA9", 257); },
       "Attribute 'user' is longer than platform limit of 513 chars"},
      {"empty target", [](auto& e) { e.target_name.clear(); },
       "Attribute target is invalid: cannot be empty"},
      {"target 32767", [](auto& e) { e.target_name.assign(32767, 't'); }, ""},
      {"target 32768", [](auto& e) { e.target_name.assign(32768, 't'); },
       "Attribute 'target' is longer than platform limit of 32767 chars"},
      {"alias 256", [](auto& e) { e.target_alias.assign(256, 'a'); }, ""},
      {"alias 257", [](auto& e) { e.target_alias.assign(257, 'a'); },
       "Attribute 'target alias' is longer than platform limit of 256 chars"},
      {"comment 256", [](auto& e) { e.comment.assign(256, 'c'); }, ""},
      {"comment 257", [](auto& e) { e.comment.assign(257, 'c'); },
       "Attribute 'comment' is longer than platform limit of 256 chars"},
  };
  for (const Case& c : cases) {
    // Each row changes one field of a fresh copy of a valid entry, so an error can come from that
    // field alone.
    credentials::Entry entry = *base;
    c.change(entry);
    auto checked = credentials::check_entry_limits(entry);
    if (c.expected.empty()) {
      // The streamed error() is evaluated only if the check fails, which is when there is an error
      // to read.
      EXPECT_TRUE(checked) << c.name << ": " << checked.error();
    } else {
      ASSERT_FALSE(checked) << c.name;
      EXPECT_EQ(checked.error(), c.expected) << c.name;
    }
  }
  // Opening an entry checks the same limits.
  auto opened = credentials::open_entry("com.pellix.desktop", std::string(514, 'u'));
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "Attribute 'user' is longer than platform limit of 513 chars");
}

}  // namespace
}  // namespace pellix
