// The credential-store client over the real Credential Manager calls (Wine's
// implementation): the record as other tools read it back, and credentials
// that another program wrote.
#include <windows.h>
// windows.h must come first.
#include <gtest/gtest.h>
#include <wincred.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/credentials/client.h"
#include "platform/credentials/system_backend.h"
#include "platform/credentials/wincred_backend.h"

namespace pellix::credentials {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The tests use this name to reach the stored record without the client, so it must equal the
// target the client derives from the key "access_token". With another name, read_record and Clear
// would act on a different credential.
const wchar_t kAccessTarget[] = L"access_token.com.pellix.desktop";

// The backend completes inside the call. The outcomes are written as text,
// so that one comparison shows all of it: "ok", "null", "value <text>" or
// "error <text>".
const std::string kOk = "ok";
const std::string kNull = "null";
// The prefix keeps stored text apart from the other outcomes: a stored "null" gives "value null",
// which differs from kNull.
std::string value(const std::string& text) {
  return "value " + text;
}
std::string error(const std::string& text) {
  return "error " + text;
}

// The callback captures a local by reference, so it must run before this function returns. If it
// never runs, outcome stays empty and the caller sees "no answer", which matches no expected
// outcome.
std::string set(std::string_view key, std::string_view text) {
  std::optional<std::string> outcome;
  set_secure_value(system_backend(), key, text, [&](std::expected<void, std::string> r) {
    outcome = r ? kOk : error(r.error());
  });
  return outcome.value_or("no answer");
}
std::string get(std::string_view key) {
  std::optional<std::string> outcome;
  get_secure_value(system_backend(), key,
                   [&](std::expected<std::optional<std::string>, std::string> r) {
                     // Two layers are unwrapped in order: a failed call first, then a successful
                     // call that found no entry, and only then the text. Dereferencing before
                     // those checks would be undefined.
                     outcome = !r ? error(r.error()) : !*r ? kNull : value(**r);
                   });
  return outcome.value_or("no answer");
}
std::string remove(std::string_view key) {
  std::optional<std::string> outcome;
  delete_secure_value(system_backend(), key, [&](std::expected<void, std::string> r) {
    outcome = r ? kOk : error(r.error());
  });
  return outcome.value_or("no answer");
}

// The stored record, read with the system call itself.
struct Record {
  DWORD type = 0;
  DWORD flags = 0;
  std::wstring target;
  std::wstring user;
  std::wstring comment;
  std::optional<std::wstring> alias;  // nothing for a null pointer
  Bytes blob;
  DWORD persist = 0;
  DWORD attribute_count = 0;
};

// Returns nothing when the read fails. Any failure other than a missing entry is also recorded as
// a test failure, so an access problem cannot pass for a deleted credential.
std::optional<Record> read_record(const wchar_t* target) {
  PCREDENTIALW found = nullptr;
  if (!CredReadW(target, CRED_TYPE_GENERIC, 0, &found)) {
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));
    return std::nullopt;
  }
  Record record;
  record.type = found->Type;
  record.flags = found->Flags;
  // A null pointer cannot initialise a wstring, so null text becomes empty here. Only the alias
  // keeps null and empty apart.
  record.target = found->TargetName ? found->TargetName : L"";
  record.user = found->UserName ? found->UserName : L"";
  record.comment = found->Comment ? found->Comment : L"";
  if (found->TargetAlias) {
    record.alias = found->TargetAlias;
  }
  // The blob has a size in bytes and no terminator, so it is copied as a range. A size of zero
  // gives an empty vector.
  record.blob.assign(found->CredentialBlob, found->CredentialBlob + found->CredentialBlobSize);
  record.persist = found->Persist;
  record.attribute_count = found->AttributeCount;
  // The strings and the blob live in the buffer that CredReadW allocated, so everything must be
  // copied into the record before this call.
  CredFree(found);
  return record;
}

// A generic credential as another program might write it.
void write_foreign(const wchar_t* target, const wchar_t* user, Bytes blob) {
  // Zeroing the structure leaves the comment, alias, flags and attributes unset.
  CREDENTIALW credential{};
  credential.Type = CRED_TYPE_GENERIC;
  credential.TargetName = const_cast<wchar_t*>(target);
  credential.UserName = const_cast<wchar_t*>(user);
  credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
  credential.CredentialBlob = blob.empty() ? nullptr : blob.data();
  // This differs from the enterprise persistence that the client's own records carry.
  credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
  // A failed assertion leaves only this helper; the calling test carries on.
  ASSERT_TRUE(CredWriteW(&credential, 0)) << GetLastError();
}

// The credential store outlives the process, so both targets are cleared before each test as well
// as after it. Entries left by an interrupted run then cannot affect the first read.
class CredentialManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { Clear(); }
  void TearDown() override { Clear(); }
  static void Clear() {
    // The results are ignored because the entry is often absent already.
    CredDeleteW(kAccessTarget, CRED_TYPE_GENERIC, 0);
    CredDeleteW(L"refresh_token.com.pellix.desktop", CRED_TYPE_GENERIC, 0);
  }
};

TEST_F(CredentialManagerTest, SetGetReplaceDeleteAndDeleteTwice) {
  EXPECT_EQ(get("access_token"), kNull);
  ASSERT_EQ(set("access_token", "first-token"), kOk);
  EXPECT_EQ(get("access_token"), value("first-token"));
  ASSERT_EQ(set("access_token", "second \xC3\xA9 token"), kOk);
  EXPECT_EQ(get("access_token"), value("second \xC3\xA9 token"));
  // The other key is an entry of its own.
  EXPECT_EQ(get("refresh_token"), kNull);
  EXPECT_EQ(remove("access_token"), kOk);
  EXPECT_EQ(get("access_token"), kNull);
  // Confirms with the system call that the entry itself is gone, not merely reported as missing by
  // the client.
  EXPECT_FALSE(read_record(kAccessTarget));
  // Deleting an absent entry counts as success, so callers need not check for it first.
  EXPECT_EQ(remove("access_token"), kOk);
  EXPECT_EQ(remove("access_token"), kOk);
}

TEST_F(CredentialManagerTest, TheRecordAsOtherToolsReadIt) {
  // "é" and a character outside the Basic Multilingual Plane (a surrogate
  // pair): UTF-16 little-endian, no terminating NUL.
  ASSERT_EQ(set("access_token", "t\xC3\xA9\xF0\x9F\x98\x80"), kOk);
  auto record = read_record(kAccessTarget);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->type, static_cast<DWORD>(CRED_TYPE_GENERIC));
  EXPECT_EQ(record->target, L"access_token.com.pellix.desktop");
  EXPECT_EQ(record->user, L"access_token");
  // U+00E9 is stored as E9 00. For U+1F600, subtracting 0x10000 leaves 0xF600, whose upper ten
  // bits 0x3D give D83D and lower ten bits 0x200 give DE00, stored as 3D D8 00 DE.
  EXPECT_EQ(record->blob, (Bytes{'t', 0, 0xE9, 0, 0x3D, 0xD8, 0x00, 0xDE}));
  EXPECT_EQ(record->persist, static_cast<DWORD>(CRED_PERSIST_ENTERPRISE));
  EXPECT_EQ(record->comment, L"Pellix (0.1.0)");
  EXPECT_EQ(record->comment.size(), 14u);
  // A null alias and an empty one are both accepted.
  EXPECT_TRUE(!record->alias || record->alias->empty());
  EXPECT_EQ(record->flags, 0u);
  EXPECT_EQ(record->attribute_count, 0u);
}

// An empty value must stay distinct from a missing entry: get gives "value " here, not "null".
TEST_F(CredentialManagerTest, EmptyValueIsAnEmptyBlob) {
  ASSERT_EQ(set("access_token", ""), kOk);
  auto record = read_record(kAccessTarget);
  ASSERT_TRUE(record);
  EXPECT_TRUE(record->blob.empty());
  EXPECT_EQ(get("access_token"), value(""));
}

TEST_F(CredentialManagerTest, UtfSixteenLimitIsCheckedBeforeAnySystemCall) {
  ASSERT_EQ(set("access_token", std::string(1280, 'a')), kOk);
  // 1280 code units of two bytes each fill the limit of 2560 bytes exactly.
  EXPECT_EQ(read_record(kAccessTarget)->blob.size(), 2560u);
  const std::string limit =
      "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars";
  // One more unit makes 2562 bytes, two over the limit.
  EXPECT_EQ(set("access_token", std::string(1281, 'b')), error(limit));
  // 1279 ASCII characters and one outside the BMP make 1281 code units.
  EXPECT_EQ(set("access_token", std::string(1279, 'c') + "\xF0\x9F\x98\x80"), error(limit));
  // The refused writes left the earlier value in place.
  EXPECT_EQ(get("access_token"), value(std::string(1280, 'a')));
}

TEST_F(CredentialManagerTest, RefusedKeysReachNoCredential) {
  // A real credential is planted under the refused key, so the errors below cannot come from an
  // absent entry. The key differs from "access_token" only in case.
  write_foreign(L"Access_Token.com.pellix.desktop", L"Access_Token", {'x', 0});
  EXPECT_EQ(get("Access_Token"), error("Refusing to access keychain entry 'Access_Token'"));
  EXPECT_EQ(remove("Access_Token"), error("Refusing to access keychain entry 'Access_Token'"));
  EXPECT_TRUE(read_record(L"Access_Token.com.pellix.desktop"));
  // The fixture does not clear this target, so the test removes it itself.
  CredDeleteW(L"Access_Token.com.pellix.desktop", CRED_TYPE_GENERIC, 0);
}

struct ForeignCase {
  const char* name;
  Bytes blob;
};

// Combines the fixture's clearing with a blob parameter, so each blob starts from an empty store.
class UndecodableBlobTest : public CredentialManagerTest,
                            public ::testing::WithParamInterface<ForeignCase> {};

TEST_P(UndecodableBlobTest, ReadsAsNotUtf8AndCanBeDeletedAndRewritten) {
  write_foreign(kAccessTarget, L"someone else", GetParam().blob);
  EXPECT_EQ(get("access_token"), error("Data is not UTF-8 encoded"));
  // Reading changed nothing.
  EXPECT_EQ(read_record(kAccessTarget)->blob, GetParam().blob);
  EXPECT_EQ(remove("access_token"), kOk);
  EXPECT_FALSE(read_record(kAccessTarget));
  // The blob is planted again so that set has to replace an undecodable record rather than create
  // a new one.
  write_foreign(kAccessTarget, L"someone else", GetParam().blob);
  ASSERT_EQ(set("access_token", "fresh"), kOk);
  EXPECT_EQ(get("access_token"), value("fresh"));
  // Rewriting replaces the foreign user name too, not just the blob.
  EXPECT_EQ(read_record(kAccessTarget)->user, L"access_token");
}

// The blobs fail in two ways: an odd byte count cannot be split into UTF-16 units, and a surrogate
// lacks its partner. For example, 00 D8 reads as D800, which needs a unit from DC00 to DFFF after
// it.
INSTANTIATE_TEST_SUITE_P(
    Blobs, UndecodableBlobTest,
    ::testing::Values(ForeignCase{"OddSize", {'a', 0, 'b'}}, ForeignCase{"OneByte", {'a'}},
                      ForeignCase{"LoneHighSurrogateAtTheEnd", {'a', 0, 0x00, 0xD8}},
                      ForeignCase{"HighSurrogateBeforeALetter", {0x00, 0xD8, 'a', 0}},
                      ForeignCase{"LoneLowSurrogate", {0x00, 0xDC, 'a', 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// The stored user name differs from the one the client writes, yet the value is still returned.
TEST_F(CredentialManagerTest, ForeignCredentialIsFoundByTargetNameAlone) {
  write_foreign(kAccessTarget, L"another user", {'h', 0, 'i', 0});
  EXPECT_EQ(get("access_token"), value("hi"));
}

struct CodeCase {
  std::uint32_t code;
  std::string text;
};

// Codes the system calls may leave in GetLastError, and what the page sees.
TEST(WindowsErrorText, ByCode) {
  // The first two codes have wording of their own; the rest share one prefix, followed by a
  // symbolic name or, for codes without one, the number. 1313 shows that the neighbour of a named
  // code still falls back to its number.
  const CodeCase cases[] = {
      {1168, "No matching entry found in secure storage"},
      {1312, "Couldn't access platform secure storage: Windows ERROR_NO_SUCH_LOGON_SESSION"},
      {87, "Platform secure storage failure: Windows ERROR_INVALID_PARAMETER"},
      {1004, "Platform secure storage failure: Windows ERROR_INVALID_FLAGS"},
      {2202, "Platform secure storage failure: Windows ERROR_BAD_USERNAME"},
      {5, "Platform secure storage failure: Windows error code 5"},
      {1312 + 1, "Platform secure storage failure: Windows error code 1313"},
  };
  for (const CodeCase& c : cases) {
    // The code is printed on failure because all rows share this one check.
    EXPECT_EQ(error_text(windows_error(c.code)), c.text) << c.code;
  }
}

}  // namespace
}  // namespace pellix::credentials
