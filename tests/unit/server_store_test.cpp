/*
 * Tests the store that keeps the server URL in one small JSON file, mostly against real files
 * below the fixture's root folder. Saving creates the folder, clears abandoned temporary files,
 * writes a new temporary file and puts it in the old file's place, so a failure leaves the
 * previous content readable. Resolving takes the environment variable if it is valid UTF-8 and not
 * blank, and otherwise reads the file; unusable content counts as no URL, not as an error. The
 * tests change environment variables of the whole process, so they depend on the fixture for a
 * known starting state.
 */
#include "src/server/server_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tests/unit/config_home_fixture.h"

namespace pellix {
namespace {

namespace fs = std::filesystem;
using pellix::testing::ConfigHomeTest;

// --- Where the file lives ---------------------------------------------------

using ServerConfigPathTest = ConfigHomeTest;

// The fixture's XDG_CONFIG_HOME is the "config" folder below its root. The path is that folder,
// then the identifier, then the file name.
TEST_F(ServerConfigPathTest, IsInTheXdgConfigFolderWhenThatIsAbsolute) {
  auto path = server_config_path(kIdentifier);
  ASSERT_TRUE(path.has_value()) << path.error();
  EXPECT_EQ(*path, root() / "config" / "com.pellix.desktop" / "server.json");
}

// Unset, empty and relative values count alike as no XDG folder. Using a relative one would make
// the file's place depend on the working directory of the process.
TEST_F(ServerConfigPathTest, FallsBackToHomeWhenXdgIsUnsetOrRelative) {
  fs::path expected = root() / "home" / ".config" / "com.pellix.desktop" / "server.json";
  // The cast gives the list one element type: a bare nullptr next to string literals would leave
  // the type of the braced list undeducible.
  for (const char* xdg : {static_cast<const char*>(nullptr), "", "relative/config"}) {
    if (xdg == nullptr) {
      ::unsetenv("XDG_CONFIG_HOME");
    } else {
      ::setenv("XDG_CONFIG_HOME", xdg, 1);
    }
    auto path = server_config_path(kIdentifier);
    ASSERT_TRUE(path.has_value()) << path.error();
    EXPECT_EQ(*path, expected) << "XDG_CONFIG_HOME=" << (xdg ? xdg : "(unset)");
  }
}

// With both variables unusable, the home folder comes from the account running the test. Its value
// is not known here, so only the shape of the path is checked.
TEST_F(ServerConfigPathTest, UsesTheUserDatabaseWithoutUsableHome) {
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("HOME", "not/absolute", 1);
  auto path = server_config_path(kIdentifier);
  ASSERT_TRUE(path.has_value()) << path.error();
  EXPECT_TRUE(path->is_absolute()) << *path;
  // Two steps up from server.json: the first parent is the identifier's folder, the second is
  // .config.
  EXPECT_EQ(path->parent_path().parent_path().filename(), ".config");
}

// Asking for the path must stay free of side effects; creating folders is left to a save.
TEST_F(ServerConfigPathTest, CreatesNothing) {
  ASSERT_TRUE(server_config_path(kIdentifier).has_value());
  EXPECT_FALSE(fs::exists(root() / "config"));
}

// --- Reading the file -------------------------------------------------------

struct FileCase {
  std::string name;
  std::string content;
  // nullopt stands for "no URL", whatever the cause. A missing key, a wrong type and broken JSON
  // cannot be told apart by the caller.
  std::optional<std::string> expected;
};

class ResolveFromFileTest : public ConfigHomeTest,
                            public ::testing::WithParamInterface<FileCase> {};

// The bytes go to disk as they are, so a case can hold malformed JSON or invalid UTF-8.
TEST_P(ResolveFromFileTest, ReadsTheRecord) {
  write_config(GetParam().content);
  EXPECT_EQ(resolve_server_url(kIdentifier), GetParam().expected);
}

// An empty optional, which is not equal to an optional that holds an empty string. Blank URLs must
// therefore come back as no value, not as "".
const std::optional<std::string> kNone;
const std::string kUrl = "https://erp.example";

INSTANTIATE_TEST_SUITE_P(
    Contents, ResolveFromFileTest,
    ::testing::Values(
        FileCase{"AsWritten", "{\n  \"serverUrl\": \"https://erp.example\"\n}", kUrl},
        FileCase{"Compact", R"({"serverUrl":"https://erp.example"})", kUrl},
        FileCase{"JsonWhiteSpaceAround", " \r\n\t{\"serverUrl\":\"https://erp.example\"}\r\n \t",
                 kUrl},
        FileCase{"EmptyObject", "{}", kNone}, FileCase{"NullUrl", R"({"serverUrl":null})", kNone},
        FileCase{"BlankUrl", R"({"serverUrl":" \t\n "})", kNone},
        FileCase{"EmptyUrl", R"({"serverUrl":""})", kNone},
        FileCase{"UnicodeBlanksTrimmed",
                 "{\"serverUrl\":\"\\u00a0\xE3\x80\x80 https://erp.example/ \xE2\x80\xA8\\u0085\"}",
                 "https://erp.example/"},
        FileCase{"InnerTextAndSlashKept", R"({"serverUrl":"  https://erp.example/a b/  "})",
                 "https://erp.example/a b/"},
        FileCase{"NotAUrlAtAll", R"({"serverUrl":"intranet"})", "intranet"},
        FileCase{"Number", R"({"serverUrl":5})", kNone},
        FileCase{"Boolean", R"({"serverUrl":true})", kNone},
        FileCase{"NestedObject", R"({"serverUrl":{"href":"https://erp.example"}})", kNone},
        FileCase{"NestedArray", R"({"serverUrl":["https://erp.example"]})", kNone},
        FileCase{"ByteOrderMark", "\xEF\xBB\xBF{\"serverUrl\":\"https://erp.example\"}", kNone},
        FileCase{"DuplicateKey",
                 R"({"serverUrl":"https://a.example","serverUrl":"https://b.example"})", kNone},
        FileCase{"DuplicateKeyWithNull", R"({"serverUrl":null,"serverUrl":"https://b.example"})",
                 kNone},
        FileCase{"EscapedKeyIsTheSameKey", R"({"server\u0055rl":"https://erp.example"})", kUrl},
        FileCase{"KeyIsCaseSensitive", R"({"ServerUrl":"https://erp.example"})", kNone},
        FileCase{
            "OtherKeysIgnored",
            R"({"theme":{"serverUrl":5},"serverUrl":"https://erp.example","n":[1,{"x":null}]})",
            kUrl},
        FileCase{"OtherDuplicateKeysIgnored",
                 R"({"x":1,"x":true,"serverUrl":"https://erp.example"})", kUrl},
        FileCase{"OtherCaseVariantIgnored",
                 R"({"serverUrl":"https://erp.example","serverurl":"https://b.example"})", kUrl},
        FileCase{"OneElementArray", R"(["https://erp.example"])", kUrl},
        FileCase{"OneElementArrayBlanks", R"(["  https://erp.example  "])", kUrl},
        FileCase{"OneNullArray", "[null]", kNone}, FileCase{"EmptyArray", "[]", kNone},
        FileCase{"TwoElementArray", R"(["https://erp.example","https://b.example"])", kNone},
        FileCase{"ArrayOfNumber", "[5]", kNone},
        FileCase{"ArrayOfArray", R"([["https://erp.example"]])", kNone},
        FileCase{"BareString", R"("https://erp.example")", kNone},
        FileCase{"BareNull", "null", kNone}, FileCase{"Empty", "", kNone},
        FileCase{"TrailingGarbage", R"({"serverUrl":"https://erp.example"} x)", kNone},
        FileCase{"SecondValue", R"({"serverUrl":"https://erp.example"}{})", kNone},
        FileCase{"TrailingNul", std::string(R"({"serverUrl":"https://erp.example"})") + '\0',
                 kNone},
        FileCase{"NulThenGarbage",
                 std::string(R"({"serverUrl":"https://erp.example"})") + '\0' + "garbage", kNone},
        FileCase{"TrailingComma", R"({"serverUrl":"https://erp.example",})", kNone},
        FileCase{"Comment", "/* hand edit */{\"serverUrl\":\"https://erp.example\"}", kNone},
        FileCase{"Truncated", R"({"serverUrl":"https://erp.example")", kNone},
        FileCase{"InvalidUtf8InUrl", "{\"serverUrl\":\"https://erp.example/\xFF\"}", kNone},
        FileCase{"InvalidUtf8ElsewhereInFile",
                 "{\"note\":\"\xC3\x28\",\"serverUrl\":\"https://erp.example\"}", kNone},
        FileCase{"EncodedSurrogate", "{\"serverUrl\":\"https://erp.example/\xED\xA0\x80\"}", kNone},
        FileCase{"NonAsciiKept",
                 "{\"serverUrl\":\"https://b\xC3\xBC"
                 "cher.example\"}",
                 "https://b\xC3\xBC"
                 "cher.example"}),
    [](const auto& info) { return info.param.name; });

using ResolveTest = ConfigHomeTest;

// A first start, with no folder at all, is a normal state and gives no error.
TEST_F(ResolveTest, NothingWithoutFolderOrFile) {
  EXPECT_EQ(resolve_server_url(kIdentifier), kNone);
}

TEST_F(ResolveTest, NothingWhenTheFileIsNotARegularFile) {
  // Makes a folder under the file's own name. Its parents stay after the removal below, so the
  // FIFO has a place to go.
  fs::create_directories(config_file());
  EXPECT_EQ(resolve_server_url(kIdentifier), kNone);
  fs::remove(config_file());
  // A FIFO must not block the read: nobody is going to write into it.
  ASSERT_EQ(mkfifo(config_file().c_str(), 0600), 0);
  EXPECT_EQ(resolve_server_url(kIdentifier), kNone);
}

// The check for a regular file applies to what the link points to, so a configuration file kept
// elsewhere and linked here still works.
TEST_F(ResolveTest, FollowsALinkToARegularFile) {
  std::ofstream(root() / "elsewhere.json") << R"({"serverUrl":"https://erp.example"})";
  fs::create_directories(config_folder());
  fs::create_symlink(root() / "elsewhere.json", config_file());
  EXPECT_EQ(resolve_server_url(kIdentifier), kUrl);
}

// Nothing is cached between calls, so an edit made while the program runs is seen by the next
// call.
TEST_F(ResolveTest, ReadsAfreshOnEveryCall) {
  write_config(R"({"serverUrl":"https://a.example"})");
  EXPECT_EQ(resolve_server_url(kIdentifier), "https://a.example");
  write_config(R"({"serverUrl":"https://b.example"})");
  EXPECT_EQ(resolve_server_url(kIdentifier), "https://b.example");
}

// --- The environment override -----------------------------------------------

struct EnvCase {
  std::string name;
  std::string value;
  std::optional<std::string> expected;
};

class ResolveFromEnvTest : public ConfigHomeTest, public ::testing::WithParamInterface<EnvCase> {};

TEST_P(ResolveFromEnvTest, OverridesTheFileWhenNotBlank) {
  // The file holds a usable URL in each case, so falling back shows as file.example and cannot be
  // mistaken for finding nothing.
  write_config(R"({"serverUrl":"https://file.example"})");
  set_server_url_variable(GetParam().value);
  EXPECT_EQ(resolve_server_url(kIdentifier), GetParam().expected);
}

// Trimming decides first: a value made of blanks alone counts as not set, Unicode blanks included.
// Text that remains is taken without a check, so " a b " gives "a b". A value that is not valid
// UTF-8 is passed over as if unset, and the file's URL is used instead of an error.
INSTANTIATE_TEST_SUITE_P(
    Values, ResolveFromEnvTest,
    ::testing::Values(
        EnvCase{"Url", "https://env.example", "https://env.example"},
        EnvCase{"BlanksAroundTrimmed", " \t https://env.example/erp/ \n",
                "https://env.example/erp/"},
        EnvCase{"UnicodeBlanksTrimmed", "\xC2\xA0https://env.example\xE3\x80\x80",
                "https://env.example"},
        EnvCase{"InnerBlanksKept", " a b ", "a b"},
        EnvCase{"NotValidatedAtAll", "intranet", "intranet"},
        EnvCase{"EmptyUsesFile", "", "https://file.example"},
        EnvCase{"SpacesUseFile", "   ", "https://file.example"},
        EnvCase{"UnicodeBlanksUseFile", "\xE2\x80\x83\xC2\x85", "https://file.example"},
        EnvCase{"InvalidUtf8UsesFile", "https://env.example/\xFF", "https://file.example"},
        EnvCase{"LoneSurrogateUsesFile", "\xED\xB0\x80", "https://file.example"}),
    [](const auto& info) { return info.param.name; });

TEST_F(ResolveTest, EnvironmentIsUsedWithoutAnyFile) {
  set_server_url_variable("https://env.example");
  EXPECT_EQ(resolve_server_url(kIdentifier), "https://env.example");
}

// A save goes to the file whether or not the variable is set. The saved URL stays hidden until the
// variable is removed, and the next call then finds it.
TEST_F(ResolveTest, EnvironmentStillWinsAfterASave) {
  set_server_url_variable("https://env.example");
  ASSERT_TRUE(save_server_config(kIdentifier, "https://saved.example").has_value());
  EXPECT_EQ(resolve_server_url(kIdentifier), "https://env.example");
  ::unsetenv("PELLIX_SERVER_URL");
  EXPECT_EQ(resolve_server_url(kIdentifier), "https://saved.example");
}

// --- Writing the file -------------------------------------------------------

struct WriteCase {
  std::string name;
  std::string url;
  std::string expected_bytes;
};

class SaveBytesTest : public ConfigHomeTest, public ::testing::WithParamInterface<WriteCase> {};

// Compares whole files byte for byte, so a change of indent, escaping or final newline shows up
// here.
TEST_P(SaveBytesTest, WritesExactlyThePrettyForm) {
  auto saved = save_server_config(kIdentifier, GetParam().url);
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_EQ(read_config(), GetParam().expected_bytes);
}

// Slashes and non-ASCII text are written as they are; quotes, backslashes and control characters
// below 0x20 are escaped, while 0x7f is not. The store does not judge the URL: even an empty one
// is written, although reading it back gives no URL. The literals are split after \xBC because the
// "c" of "cher" is a hex digit and would be taken into the escape.
INSTANTIATE_TEST_SUITE_P(
    Urls, SaveBytesTest,
    ::testing::Values(WriteCase{"Plain", "https://10.0.0.5",
                                "{\n  \"serverUrl\": \"https://10.0.0.5\"\n}"},
                      WriteCase{"SlashesAsTheyAre", "http://erp.example:8080/a/b?q=1#f",
                                "{\n  \"serverUrl\": \"http://erp.example:8080/a/b?q=1#f\"\n}"},
                      WriteCase{"QuoteAndBackslash", "https://e.example/\"\\",
                                "{\n  \"serverUrl\": \"https://e.example/\\\"\\\\\"\n}"},
                      WriteCase{"ControlCharacters", std::string("a\n\t\r\b\f\x01\x1f\x7f", 9),
                                "{\n  \"serverUrl\": \"a\\n\\t\\r\\b\\f\\u0001\\u001f\x7f\"\n}"},
                      WriteCase{"NonAsciiAsIs",
                                "https://b\xC3\xBC"
                                "cher.example/\xE2\x82\xAC",
                                "{\n  \"serverUrl\": \"https://b\xC3\xBC"
                                "cher.example/\xE2\x82\xAC\"\n}"},
                      WriteCase{"Empty", "", "{\n  \"serverUrl\": \"\"\n}"}),
    [](const auto& info) { return info.param.name; });

using SaveTest = ConfigHomeTest;

// None of the three levels exists yet, so creating just the last folder would fail.
TEST_F(SaveTest, CreatesTheFolderWithItsAncestors) {
  ::setenv("XDG_CONFIG_HOME", (root() / "a" / "b" / "c").c_str(), 1);
  ASSERT_TRUE(save_server_config(kIdentifier, "https://erp.example").has_value());
  EXPECT_TRUE(fs::is_regular_file(root() / "a" / "b" / "c" / "com.pellix.desktop" / "server.json"));
}

TEST_F(SaveTest, RoundTripsAndTheLaterSaveWins) {
  ASSERT_TRUE(save_server_config(kIdentifier, "https://a.example").has_value());
  EXPECT_EQ(resolve_server_url(kIdentifier), "https://a.example");
  ASSERT_TRUE(save_server_config(kIdentifier, "https://b.example/erp").has_value());
  EXPECT_EQ(resolve_server_url(kIdentifier), "https://b.example/erp");
  // Only the final file may be left: each save has to use up or remove its temporary file.
  EXPECT_EQ(folder_entries(), std::set<std::string>{"server.json"});
}

// The old content is longer than the new record, so writing over it without cutting it off would
// leave a tail of x after the closing brace.
TEST_F(SaveTest, ReplacesWhateverTheFileHeld) {
  write_config(std::string(4096, 'x'));
  ASSERT_TRUE(save_server_config(kIdentifier, "https://a.example").has_value());
  EXPECT_EQ(read_config(), "{\n  \"serverUrl\": \"https://a.example\"\n}");
}

TEST_F(SaveTest, FolderCreationFailureGivesTheSystemText) {
  // Root may write anywhere, so the failure comes from the shape of the tree:
  // the configuration folder's place is taken by a regular file.
  std::ofstream(root() / "config") << "not a folder";
  auto saved = save_server_config(kIdentifier, "https://erp.example");
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), "Not a directory (os error 20)");
}

// The obstacle is one level deeper than in the test before: the parent folder is fine and the
// settings folder's own name is taken. The reported text must be the same, although a plain mkdir
// on an existing file gives "File exists".
TEST_F(SaveTest, FolderCreationFailureWhenTheSettingsFolderIsAFile) {
  fs::create_directories(root() / "config");
  std::ofstream(config_folder()) << "not a folder";
  auto saved = save_server_config(kIdentifier, "https://erp.example");
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), "Not a directory (os error 20)");
}

TEST_F(SaveTest, WriteFailureGivesTheSystemTextAndLeavesNoTemporaryFile) {
  // A folder in the file's place cannot be replaced by a file.
  fs::create_directories(config_file() / "kept");
  auto saved = save_server_config(kIdentifier, "https://erp.example");
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), "Is a directory (os error 21)");
  // The failure comes when the temporary file is to take the target's place, so by then it exists
  // and has to be deleted again. The inner folder keeps the target from being empty and shows that
  // nothing in it was removed.
  EXPECT_EQ(folder_entries(), std::set<std::string>{"server.json"});
  EXPECT_TRUE(fs::is_directory(config_file() / "kept"));
}

// Makes every write past `bytes` fail with EFBIG for the life of the object.
// This fails a real write even for root, which permissions cannot stop.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &m_saved);
    // Going past the limit also raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write returns EFBIG and the store can report it.
    m_old_handler = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = m_saved;
    // Only the soft limit is lowered. A process without special rights can raise it again up to
    // the hard limit, which the destructor depends on.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Limit and signal handling belong to the whole process, so both must be put back, or later
  // tests that write files would fail too.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &m_saved);
    signal(SIGXFSZ, m_old_handler);
  }
  // A copy would restore the saved state a second time, possibly while another limit is in force.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit m_saved{};
  sighandler_t m_old_handler = SIG_DFL;
};

TEST_F(SaveTest, KeepsAUrlOfUpTo2MiBAndRefusesALongerOne) {
  const std::string prefix = "https://erp.example/";
  // The prefix has 20 bytes, so 2097132 letters bring the URL to exactly 2097152 bytes, the
  // largest size accepted. One more "p" below takes it over.
  const std::string longest = prefix + std::string(kMaxServerUrlBytes - prefix.size(), 'p');
  ASSERT_TRUE(save_server_config(kIdentifier, longest).has_value());
  EXPECT_EQ(resolve_server_url(kIdentifier), longest);

  const auto before = read_config();
  auto saved = save_server_config(kIdentifier, longest + "p");
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), "Server URL is too long: at most 2097152 bytes (2 MiB) are accepted");
  // The size is checked before anything is written, so the long URL saved earlier is still there
  // in full.
  EXPECT_EQ(read_config(), before);
}

// A file the store could not have written holds no URL, however valid its
// JSON; it is refused by its size, not read.
TEST_F(ResolveTest, AFileOfMoreThan4MiBHoldsNoUrl) {
  const std::string record = R"({"serverUrl": "https://erp.example"})";
  // Twice the URL limit, 4194304 bytes.
  const std::size_t limit = 2 * kMaxServerUrlBytes;
  // Spaces after the value are valid JSON, so size is the only thing that differs between the two
  // files: the first has exactly 4194304 bytes and is read, the second has one more and is
  // refused.
  write_config(record + std::string(limit - record.size(), ' '));
  EXPECT_EQ(resolve_server_url(kIdentifier), "https://erp.example");
  write_config(record + std::string(limit - record.size() + 1, ' '));
  EXPECT_EQ(resolve_server_url(kIdentifier), kNone);
  // A sparse file of 1 GiB: refused without reading a gigabyte.
  write_config(record);
  fs::resize_file(config_file(), std::uintmax_t{1} << 30);
  EXPECT_EQ(resolve_server_url(kIdentifier), kNone);
}

// Temporary files of a save that was killed half-way are removed by the next
// save; files of other names, and one a live save still holds, stay.
TEST_F(SaveTest, RemovesTemporaryFilesThatEarlierSavesLeftBehind) {
  fs::create_directories(config_folder());
  // Near misses of the temporary name, which is "server.json." followed by eight lower-case
  // letters or digits. They differ by a short ending, capitals, seven or nine characters, another
  // base name or a hyphen, and a clean-up that matched loosely would delete a user's file.
  const std::set<std::string> others = {
      "server.json.bak",       "server.json.ABCDEFGH", "server.json.abcdefg",
      "server.json.abcdefghi", "other.json.abcdefgh",  "server.json.abcd-fgh",
  };
  for (const auto& name : others) {
    std::ofstream(config_folder() / name) << "kept";
  }
  // Names that fit the pattern, with half a record inside and no lock held, as a killed save
  // leaves them. The system drops a process's locks when it ends, so a free lock marks such a file
  // as abandoned.
  for (const auto& name : {"server.json.abcdefgh", "server.json.0a1b2c3d"}) {
    std::ofstream(config_folder() / name) << R"({"serverUrl": "https://half.exa)";
  }
  // A save in progress holds a lock on its temporary file.
  const fs::path live = config_folder() / "server.json.inflight";
  std::ofstream(live) << "{";
  // The lock belongs to this open file description, not to the process. The store's own open of
  // the file gets another description, so the two conflict although both are in one process. The
  // descriptor has to stay open until the save has returned.
  int fd = ::open(live.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);

  ASSERT_TRUE(save_server_config(kIdentifier, "https://erp.example").has_value());
  ::close(fd);

  // The near misses and the locked file remain, and the two abandoned files are gone.
  std::set<std::string> expected = others;
  expected.insert("server.json");
  expected.insert("server.json.inflight");
  EXPECT_EQ(folder_entries(), expected);
  EXPECT_EQ(resolve_server_url(kIdentifier), "https://erp.example");
}

TEST_F(SaveTest, FailedWriteKeepsThePreviousFile) {
  ASSERT_TRUE(save_server_config(kIdentifier, "https://old.example").has_value());
  const auto before = read_config();
  // Declared outside the block so that the result outlives the limit, which must be lifted before
  // the checks below run.
  std::expected<void, std::string> saved;
  {
    // The new URL alone has 20 + 200 = 220 bytes, so the record cannot fit into 64 and the write
    // breaks off part of the way.
    FileSizeLimit limit(64);
    saved = save_server_config(kIdentifier, "https://new.example/" + std::string(200, 'p'));
  }
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), "File too large (os error 27)");
  // The part that was written went to a temporary file, so the old record is whole, and the folder
  // listing below shows that the partial file was removed.
  EXPECT_EQ(read_config(), before);
  EXPECT_EQ(resolve_server_url(kIdentifier), "https://old.example");
  EXPECT_EQ(folder_entries(), std::set<std::string>{"server.json"});
}

}  // namespace
}  // namespace pellix
