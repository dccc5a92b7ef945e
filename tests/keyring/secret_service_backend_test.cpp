// The Secret Service backend, through the credential-store client, against a
// real GNOME Keyring on a private session bus (see with_keyring), with
// secret-tool as the other program that shares the keyring.
#include "platform/credentials/secret_service_backend.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <stdio.h>
#include <sys/wait.h>

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "platform/credentials/client.h"

namespace pellix::credentials {
namespace {

// Stands before the library's own message when the store cannot be reached or unlocked. A value
// that was read but cannot be decoded is reported without it.
const std::string kNoAccess = "Couldn't access platform secure storage: ";
const std::string kNotUtf8 = "Data is not UTF-8 encoded";
// Goes unquoted into shell command lines, so it has to stay plain words: attribute names and
// values in turn, as secret-tool takes them.
const std::string kAttributes = "service com.pellix.desktop username access_token";

// The client's calls, each run on the default main context until it answers.
template <typename Result, typename Start>
Result await(Start start) {
  // The callback writes into this local by reference, so the function must not return before the
  // answer is in. An answer given while start is still running is kept too, and the loop is then
  // skipped.
  std::optional<Result> result;
  start([&](Result answer) { result = std::move(answer); });
  while (!result) {
    // TRUE makes this block until an event is ready, so the loop does not spin; an operation that
    // never answers would hang the test here.
    g_main_context_iteration(nullptr, TRUE);
  }
  return std::move(*result);
}

using SetResult = std::expected<void, std::string>;
using GetResult = std::expected<std::optional<std::string>, std::string>;

SetResult set(Backend& store, std::string_view key, std::string_view value) {
  return await<SetResult>([&](auto done) { set_secure_value(store, key, value, std::move(done)); });
}
GetResult get(Backend& store, std::string_view key) {
  return await<GetResult>([&](auto done) { get_secure_value(store, key, std::move(done)); });
}
SetResult remove(Backend& store, std::string_view key) {
  return await<SetResult>([&](auto done) { delete_secure_value(store, key, std::move(done)); });
}

// Wraps a value as a successful read, so that tests compare the whole result and not just the
// string.
GetResult text(std::string value) {
  return std::optional<std::string>(std::move(value));
}
// A successful read that found no item. It differs both from an error and from text(""), which is
// an item whose value is empty.
const GetResult kNothing = std::optional<std::string>();

// The status is the exit code after a normal exit, -1 when the pipe could not be opened or closed,
// and otherwise the raw wait status, as for a command killed by a signal.
struct Output {
  int status;
  std::string text;
};

// A shell command, with `input` on its standard input when given.
Output run(const std::string& command, const std::optional<std::string>& input = std::nullopt) {
  Output output{-1, {}};
  if (input) {
    // A popen pipe goes one way only: a command that is given input writes to the test's own
    // output, and text stays empty.
    FILE* pipe = popen(command.c_str(), "w");
    if (pipe == nullptr) {
      return output;
    }
    fwrite(input->data(), 1, input->size(), pipe);
    // Closing the pipe is what gives the command its end of input; pclose then waits for it to
    // exit.
    output.status = pclose(pipe);
  } else {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
      return output;
    }
    char buffer[4096];
    std::size_t read = 0;
    while ((read = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
      output.text.append(buffer, read);
    }
    output.status = pclose(pipe);
  }
  // pclose returns a wait status, not an exit code: on Linux, exit code 1 arrives as 256 and
  // becomes 1 here.
  if (output.status != -1 && WIFEXITED(output.status)) {
    output.status = WEXITSTATUS(output.status);
  }
  return output;
}

// What another program (secret-tool) stored, or finds, under our attributes.
std::optional<std::string> lookup() {
  Output found = run("secret-tool lookup " + kAttributes);
  // Each status other than 0 becomes nullopt, whether the item is missing or the tool failed.
  if (found.status != 0) {
    return std::nullopt;
  }
  return found.text;
}
// The value travels through standard input, so arbitrary bytes need no shell quoting. The extra
// text lands behind the attributes and can add one more. A failed ASSERT_EQ leaves only this
// helper; the calling test goes on.
void store_as_other_program(const std::string& value, const std::string& extra = "") {
  ASSERT_EQ(
      run("secret-tool store --label='stored by another program' " + kAttributes + " " + extra,
          value)
          .status,
      0);
}
// The labels of every item under our attributes, whichever program stored it.
std::vector<std::string> labels() {
  // Standard error is merged in, so that a label line is found whichever stream carries it.
  Output found = run("secret-tool search --all " + kAttributes + " 2>&1");
  std::vector<std::string> result;
  std::size_t at = 0;
  while ((at = found.text.find("\nlabel = ", at)) != std::string::npos) {
    // Skips the 9 characters of the marker, line break included. Matching from the line break on
    // keeps the same words inside another line from counting.
    at += 9;
    result.push_back(found.text.substr(at, found.text.find('\n', at) - at));
  }
  // A label on the very first line has no line break before it, so the loop misses it. It is put
  // in front to keep the order of the output; 8 is the marker's length without the line break.
  if (found.text.starts_with("label = ")) {
    result.insert(result.begin(), found.text.substr(8, found.text.find('\n') - 8));
  }
  return result;
}

class SecretService : public ::testing::Test {
 protected:
  // Items outlive a test because the keyring is shared, so both keys are cleared beforehand. The
  // exit status is ignored: there may be nothing to clear.
  void SetUp() override {
    run("secret-tool clear service com.pellix.desktop username access_token");
    run("secret-tool clear service com.pellix.desktop username refresh_token");
  }
  SecretServiceBackend store;
};

TEST_F(SecretService, SetGetReplaceDelete) {
  EXPECT_EQ(get(store, "access_token"), kNothing);

  // The value holds a two-byte and a four-byte UTF-8 sequence, so a conversion that handles only
  // ASCII or short sequences would show.
  ASSERT_EQ(set(store, "access_token", "first \xC3\xA9\xF0\x9F\x98\x80"), SetResult());
  EXPECT_EQ(get(store, "access_token"), text("first \xC3\xA9\xF0\x9F\x98\x80"));
  // Stored as UTF-8 text, where the user's own tools find it.
  EXPECT_EQ(lookup(), "first \xC3\xA9\xF0\x9F\x98\x80");
  // The label is the key, a dot and the service name.
  EXPECT_EQ(labels(), std::vector<std::string>{"access_token.com.pellix.desktop"});

  ASSERT_EQ(set(store, "access_token", "second"), SetResult());
  EXPECT_EQ(get(store, "access_token"), text("second"));
  // One label proves that the second set replaced the item; an added one would make two.
  EXPECT_EQ(labels().size(), 1U);

  // The other key is an item of its own.
  ASSERT_EQ(set(store, "refresh_token", "other"), SetResult());
  EXPECT_EQ(get(store, "refresh_token"), text("other"));
  EXPECT_EQ(get(store, "access_token"), text("second"));

  ASSERT_EQ(remove(store, "access_token"), SetResult());
  EXPECT_EQ(get(store, "access_token"), kNothing);
  EXPECT_EQ(lookup(), std::nullopt);
  // Deleting a key that is already gone succeeds, so a caller may repeat a delete.
  EXPECT_EQ(remove(store, "access_token"), SetResult());
  EXPECT_EQ(get(store, "refresh_token"), text("other"));
}

// An empty value has to come back as an item that exists, not as kNothing, and 1280 bytes have to
// come back uncut.
TEST_F(SecretService, TheEmptyValueAndTheLargestValueAreKept) {
  ASSERT_EQ(set(store, "access_token", ""), SetResult());
  EXPECT_EQ(get(store, "access_token"), text(""));

  const std::string largest(1280, 'x');
  ASSERT_EQ(set(store, "access_token", largest), SetResult());
  EXPECT_EQ(get(store, "access_token"), text(largest));
}

TEST_F(SecretService, ItemsOfOtherProgramsAreReadReplacedAndDeleted) {
  // Each pair holds the name shown on failure and the extra attribute given to secret-tool. Both
  // kinds of item must be matched by service and username, whatever schema name they carry.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"without a schema name", ""},
      {"under a schema name of its own", "xdg:schema org.example.Other"},
  };
  for (const auto& [name, extra] : cases) {
    store_as_other_program("theirs", extra);
    EXPECT_EQ(get(store, "access_token"), text("theirs")) << name;

    ASSERT_EQ(set(store, "access_token", "ours"), SetResult()) << name;
    EXPECT_EQ(get(store, "access_token"), text("ours")) << name;
    EXPECT_EQ(lookup(), "ours") << name;
    EXPECT_EQ(labels().size(), 1U) << name << ": replaced, not stored beside it";

    // Whether this overwrites our item or lands beside it, the delete has to leave no match at
    // all, which is why labels() is checked as well as lookup().
    store_as_other_program("theirs again", extra);
    ASSERT_EQ(remove(store, "access_token"), SetResult()) << name;
    EXPECT_EQ(lookup(), std::nullopt) << name;
    EXPECT_EQ(labels().size(), 0U) << name;
  }
}

TEST_F(SecretService, SecretsThatAreNotUtf8FailToReadButCanBeReplacedAndDeleted) {
  // The literal is in two pieces because a hex escape swallows every hex digit after it: in one
  // piece, `ab` would become part of the escape.
  store_as_other_program(
      "\xFF\xFE"
      "ab");
  EXPECT_EQ(get(store, "access_token"), std::unexpected(kNotUtf8));

  ASSERT_EQ(set(store, "access_token", "fixed"), SetResult());
  EXPECT_EQ(get(store, "access_token"), text("fixed"));
  EXPECT_EQ(labels().size(), 1U);

  // Here the lead byte 0xC3 announces a two-byte sequence, but 0x28 is no continuation byte. The
  // earlier value fails sooner, since 0xFF occurs nowhere in UTF-8.
  store_as_other_program("\xC3\x28");
  EXPECT_EQ(get(store, "access_token"), std::unexpected(kNotUtf8));
  ASSERT_EQ(remove(store, "access_token"), SetResult());
  EXPECT_EQ(get(store, "access_token"), kNothing);
  EXPECT_EQ(lookup(), std::nullopt);
}

// Locks every collection, as the desktop does after a while or on request.
void lock_keyring() {
  g_autoptr(GError) error = nullptr;
  // g_autoptr pastes the name into SecretService_autoptr, so this is libsecret's type and not the
  // fixture of the same name. Without the load flag, the service would have no collection list to
  // return.
  g_autoptr(SecretService) service =
      secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
  ASSERT_NE(service, nullptr) << error->message;
  GList* collections = secret_service_get_collections(service);
  ASSERT_NE(collections, nullptr);
  const gint locked = secret_service_lock_sync(service, collections, nullptr, nullptr, &error);
  // Freed before the assertion, because a failing one returns at once and would skip it. The count
  // is tested as well as the error, since a call may succeed and lock nothing.
  g_list_free_full(collections, g_object_unref);
  ASSERT_GT(locked, 0) << (error != nullptr ? error->message : "nothing locked");
}

// Under with_keyring no unlock prompt can be shown, so every unlock fails as
// when the user dismisses the prompt.
TEST(LockedKeyring, AnUnlockThatFailsIsReportedAndChangesNothing) {
  SecretServiceBackend store;
  ASSERT_EQ(set(store, "access_token", "kept"), SetResult());
  lock_keyring();

  EXPECT_EQ(get(store, "access_token"),
            std::unexpected(kNoAccess + "The collection holding the entry is still locked"));
  EXPECT_EQ(remove(store, "access_token"),
            std::unexpected(kNoAccess + "The collection holding the entry is still locked"));
  auto stored = set(store, "access_token", "new");
  ASSERT_FALSE(stored);
  EXPECT_TRUE(stored.error().starts_with(kNoAccess)) << stored.error();

  // The item is still there, locked (searching without unlocking).
  g_autoptr(GError) error = nullptr;
  // The table gets no free functions because its keys and values are string literals; the casts
  // only satisfy the C signature.
  g_autoptr(GHashTable) attributes = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attributes, const_cast<char*>("service"),
                      const_cast<char*>("com.pellix.desktop"));
  g_hash_table_insert(attributes, const_cast<char*>("username"), const_cast<char*>("access_token"));
  GList* items =
      secret_service_search_sync(nullptr, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, &error);
  ASSERT_EQ(error, nullptr) << error->message;
  // The search asks for all matches, so a count of one shows both that the delete removed nothing
  // and that the failed set added no second item.
  ASSERT_EQ(g_list_length(items), 1U);
  EXPECT_TRUE(secret_item_get_locked(SECRET_ITEM(items->data)));
  g_list_free_full(items, g_object_unref);
}

// Run with a session bus address that leads nowhere.
TEST(NoSecretService, EveryCallReportsThatTheStoreIsUnreachable) {
  SecretServiceBackend store;
  // Both calls run while the list is built; the loop only examines their results.
  const std::vector<std::pair<std::string, std::expected<void, std::string>>> calls = {
      {"set", set(store, "access_token", "value")},
      {"delete", remove(store, "access_token")},
  };
  for (const auto& [name, result] : calls) {
    ASSERT_FALSE(result) << name;
    EXPECT_TRUE(result.error().starts_with(kNoAccess)) << name << ": " << result.error();
    EXPECT_GT(result.error().size(), kNoAccess.size()) << name << ": the library's message";
  }
  // A read has another result type than the calls above, so it cannot share their list.
  auto read = get(store, "access_token");
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().starts_with(kNoAccess)) << read.error();
  EXPECT_GT(read.error().size(), kNoAccess.size());
}

}  // namespace
}  // namespace pellix::credentials
