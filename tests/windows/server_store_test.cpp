// The settings store on Windows: server.json in the roaming application-data
// folder of the (Wine) user profile, read and written through the Windows
// file calls, with the environment override read as UTF-16.
#include <windows.h>
// windows.h must come first.
#include <gtest/gtest.h>
#include <shlobj.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "src/server/server_store.h"

namespace pellix {
namespace {

// The identifier of the shipped configuration, which names the settings folder.
constexpr std::string_view kIdentifier = "com.pellix.desktop";

std::wstring wide_variable(const wchar_t* name) {
  // The first call returns the size with the closing null, the second the length without it: 4 and
  // then 3 for "abc". Unset and empty both come back as an empty string.
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) {
    return {};
  }
  std::wstring value(size, L'\0');
  value.resize(GetEnvironmentVariableW(name, value.data(), size));
  return value;
}

// Sets or, given nothing, removes PELLIX_SERVER_URL for the C runtime and
// the process environment alike.
void set_server_url_variable(const std::optional<std::wstring>& value) {
  // An assignment with nothing after the equals sign removes the variable, so no value and an
  // empty value act alike.
  const std::wstring assignment = L"PELLIX_SERVER_URL=" + value.value_or(L"");
  ASSERT_EQ(_wputenv(assignment.c_str()), 0);
}

class StoreTest : public ::testing::Test {
 protected:
  // Works on the real roaming folder of the profile the test runs in: the settings folder there is
  // deleted before and after each case. The variable is cleared so that a value from the caller's
  // environment cannot override the file. The removal comes last because folder() needs m_roaming.
  void SetUp() override {
    set_server_url_variable(std::nullopt);
    PWSTR raw = nullptr;
    ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &raw)));
    m_roaming = raw;
    CoTaskMemFree(raw);
    std::filesystem::remove_all(folder());
  }
  void TearDown() override {
    set_server_url_variable(std::nullopt);
    std::error_code ignored;
    std::filesystem::remove_all(folder(), ignored);
  }

  // The folder name is written out here and not built from kIdentifier, so the two have to be
  // changed together.
  std::filesystem::path folder() const { return m_roaming / L"com.pellix.desktop"; }
  std::filesystem::path file() const { return folder() / L"server.json"; }

  // Binary mode matters: text mode would turn each LF into CR LF, and a case such as CrLfAround
  // would no longer test the bytes it names. The stream closes on return, before the store opens
  // the file.
  void write_file(std::string_view bytes) const {
    std::filesystem::create_directories(folder());
    std::ofstream out(file(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::optional<std::string> read_file() const {
    std::ifstream in(file(), std::ios::binary);
    if (!in) {
      return std::nullopt;
    }
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

 private:
  std::filesystem::path m_roaming;
};

TEST_F(StoreTest, PathIsInTheProfilesRoamingFolderAndCreatesNothing) {
  auto path = server_config_path(kIdentifier);
  ASSERT_TRUE(path) << path.error();
  // The same folder as the one the profile announces, joined by backslashes.
  const std::wstring appdata = wide_variable(L"APPDATA");
  ASSERT_FALSE(appdata.empty());
  EXPECT_EQ(path->wstring(), appdata + L"\\com.pellix.desktop\\server.json");
  const std::wstring profile = wide_variable(L"USERPROFILE");
  ASSERT_FALSE(profile.empty());
  EXPECT_EQ(path->wstring(), profile + L"\\AppData\\Roaming\\com.pellix.desktop\\server.json");
  // Asking for the path must leave the disk alone. SetUp has removed the folder, so one found here
  // was made by the call.
  EXPECT_FALSE(std::filesystem::exists(folder()));
}

struct FileCase {
  const char* name;
  std::string content;
  std::optional<std::string> expected;
};

class ResolveFromFileTest : public StoreTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(ResolveFromFileTest, ReadsTheRecord) {
  write_file(GetParam().content);
  EXPECT_EQ(resolve_server_url(kIdentifier), GetParam().expected);
}

const std::optional<std::string> kNone;
const std::string kUrl = "https://erp.example";

INSTANTIATE_TEST_SUITE_P(
    Contents, ResolveFromFileTest,
    ::testing::Values(
        FileCase{"AsWritten", "{\n  \"serverUrl\": \"https://erp.example\"\n}", kUrl},
        FileCase{"CrLfAround", "\r\n{\"serverUrl\":\"https://erp.example\"}\r\n", kUrl},
        FileCase{"EmptyObject", "{}", kNone}, FileCase{"NullUrl", R"({"serverUrl":null})", kNone},
        FileCase{"BlankUrl", "{\"serverUrl\":\" \\u3000\\t \"}", kNone},
        FileCase{"Trimmed", "{\"serverUrl\":\"\\u00a0 https://erp.example/ \\u2028\"}",
                 "https://erp.example/"},
        FileCase{"NotAUrlAtAll", R"({"serverUrl":"intranet"})", "intranet"},
        FileCase{"Number", R"({"serverUrl":5})", kNone},
        FileCase{"ByteOrderMark", "\xEF\xBB\xBF{\"serverUrl\":\"https://erp.example\"}", kNone},
        FileCase{"DuplicateKey",
                 R"({"serverUrl":"https://a.example","serverUrl":"https://b.example"})", kNone},
        FileCase{"OtherKeysIgnored",
                 R"({"theme":[1,{"x":null}],"serverUrl":"https://erp.example"})", kUrl},
        FileCase{"OneElementArray", R"(["https://erp.example"])", kUrl},
        FileCase{"TwoElementArray", R"(["https://erp.example","https://b.example"])", kNone},
        FileCase{"TrailingGarbage", R"({"serverUrl":"https://erp.example"} x)", kNone},
        FileCase{"InvalidUtf8", "{\"serverUrl\":\"https://erp.example/\xFF\"}", kNone},
        FileCase{"NonAsciiKept",
                 "{\"serverUrl\":\"https://b\xC3\xBC"
                 "cher.example\"}",
                 "https://b\xC3\xBC"
                 "cher.example"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StoreTest, NothingWithoutFolderOrFile) {
  EXPECT_EQ(resolve_server_url(kIdentifier), std::nullopt);
}

TEST_F(StoreTest, NothingWhenTheFileIsAFolder) {
  // This makes server.json itself a folder, so the name exists but cannot be read as a file.
  std::filesystem::create_directories(file());
  EXPECT_EQ(resolve_server_url(kIdentifier), std::nullopt);
}

struct EnvCase {
  const char* name;
  std::wstring value;
  std::optional<std::string> expected;
};

class ResolveFromEnvTest : public StoreTest, public ::testing::WithParamInterface<EnvCase> {};

TEST_P(ResolveFromEnvTest, OverridesTheFileWhenNotBlank) {
  // The file holds a different host, so the result shows which source was used.
  write_file(R"({"serverUrl":"https://file.example"})");
  set_server_url_variable(GetParam().value);
  EXPECT_EQ(resolve_server_url(kIdentifier), GetParam().expected);
}

// Values go in as UTF-16 and come out as UTF-8, so U+00FC becomes the bytes C3 BC. Blanks at both
// ends go, U+3000 among them, but the space inside "a b" and the last slash stay. A value of
// blanks alone, here spaces and U+00A0, falls back to the file.
INSTANTIATE_TEST_SUITE_P(
    Values, ResolveFromEnvTest,
    ::testing::Values(EnvCase{"Plain", L"https://env.example", "https://env.example"},
                      EnvCase{"BlanksAroundTrimmedSlashKept",
                              L" \t https://env.example/a b/ \x3000", "https://env.example/a b/"},
                      EnvCase{"NonAscii",
                              L"https://b\x00FC"
                              L"cher.example",
                              "https://b\xC3\xBC"
                              "cher.example"},
                      EnvCase{"BlankUsesTheFile", L"  \x00A0 ", "https://file.example"},
                      // A lone surrogate is no Unicode text: the variable counts as unset.
                      EnvCase{"UnpairedSurrogateUsesTheFile", L"https://env.example/\xD800",
                              "https://file.example"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StoreTest, SaveCreatesTheFolderAndWritesExactlyThePrettyForm) {
  ASSERT_FALSE(std::filesystem::exists(folder()));
  auto saved = save_server_config(kIdentifier,
                                  "https://b\xC3\xBC"
                                  "cher.example/a\"b\\c/d");
  ASSERT_TRUE(saved) << saved.error();
  // LF only, no byte-order mark, no line feed at the end, "/" and non-ASCII
  // as they are: the file is opened in binary mode on Windows too.
  EXPECT_EQ(read_file(),
            "{\n  \"serverUrl\": \"https://b\xC3\xBC"
            "cher.example/a\\\"b\\\\c/d\"\n}");
  EXPECT_EQ(resolve_server_url(kIdentifier),
            "https://b\xC3\xBC"
            "cher.example/a\"b\\c/d");
  // The same file, seen from the host through Wine's Z: drive, is in the
  // prefix's own user profile.
  const std::wstring prefix = wide_variable(L"WINEPREFIX");
  const std::wstring user = wide_variable(L"USERNAME");
  ASSERT_FALSE(prefix.empty());
  ASSERT_FALSE(user.empty());
  // Builds the path from the host's side, out of the prefix and the user name, so a store that
  // wrote to some other profile would not be found here. WINEPREFIX has to be an absolute host
  // path for this.
  std::wstring host = L"Z:" + prefix + L"/drive_c/users/" + user +
                      L"/AppData/Roaming/com.pellix.desktop/server.json";
  for (wchar_t& c : host) {
    c = c == L'/' ? L'\\' : c;
  }
  std::ifstream in{std::filesystem::path(host), std::ios::binary};
  ASSERT_TRUE(in);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
            read_file().value_or("(unreadable)"));
}

TEST_F(StoreTest, LaterSaveReplacesTheFileAndLeavesNothingElse) {
  // 4096 bytes are far more than a record takes, so an overwrite that did not shorten the file
  // would leave x characters behind.
  write_file(std::string(4096, 'x'));
  ASSERT_TRUE(save_server_config(kIdentifier, "https://a.example"));
  ASSERT_TRUE(save_server_config(kIdentifier, "https://b.example"));
  EXPECT_EQ(read_file(), "{\n  \"serverUrl\": \"https://b.example\"\n}");
  std::size_t entries = 0;
  // The folder must hold server.json alone, so a temporary file left behind by saving fails the
  // case.
  for (const auto& entry : std::filesystem::directory_iterator(folder())) {
    EXPECT_EQ(entry.path().filename(), L"server.json");
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
}

TEST_F(StoreTest, EnvironmentStillWinsAfterASave) {
  set_server_url_variable(L"https://env.example");
  // Saving writes the file even while the variable is set; removing the variable afterwards brings
  // the saved value to light.
  ASSERT_TRUE(save_server_config(kIdentifier, "https://file.example"));
  EXPECT_EQ(resolve_server_url(kIdentifier), "https://env.example");
  set_server_url_variable(std::nullopt);
  EXPECT_EQ(resolve_server_url(kIdentifier), "https://file.example");
}

// SetUp has removed the folder, so an ordinary file can take its name. The inner braces close that
// file before the save, so the failure comes from the name being taken and not from an open
// handle.
TEST_F(StoreTest, SaveFailsWithTheSystemTextWhenTheFolderIsAFile) {
  { std::ofstream blocker(folder(), std::ios::binary); }
  auto saved = save_server_config(kIdentifier, "https://a.example");
  ASSERT_FALSE(saved);
  const std::string& text = saved.error();
  // "<the system's message> (os error N)", N the Windows error code.
  const std::size_t open = text.rfind(" (os error ");
  ASSERT_NE(open, std::string::npos) << text;
  EXPECT_GT(open, 0u) << text;
  EXPECT_EQ(text.back(), ')') << text;
  // The text " (os error " is 11 characters long and the closing bracket one more, hence 12. With
  // "X (os error 5)" open is 1 and the size 14, so one character is taken from position 12: "5".
  const std::string code = text.substr(open + 11, text.size() - open - 12);
  EXPECT_FALSE(code.empty()) << text;
  EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos) << text;
  // The blocking file is left as it was.
  EXPECT_TRUE(std::filesystem::is_regular_file(folder()));
}

TEST_F(StoreTest, FailedWriteKeepsThePreviousFile) {
  ASSERT_TRUE(save_server_config(kIdentifier, "https://a.example"));
  // Another program holding the file open without sharing it: it cannot be
  // replaced until that program lets go.
  HANDLE held = CreateFileW(file().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  auto saved = save_server_config(kIdentifier, "https://b.example");
  // The handle is released before the assertions, because a failing one leaves the function at
  // once and would keep the file held, blocking its removal in TearDown. The read at the end needs
  // the file released too.
  CloseHandle(held);
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().find(" (os error "), std::string::npos) << saved.error();
  EXPECT_EQ(read_file(), "{\n  \"serverUrl\": \"https://a.example\"\n}");
}

}  // namespace
}  // namespace pellix
