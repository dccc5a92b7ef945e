// The operating-system module against the real system: regular-file reads
// with a limit, the environment as UTF-8 and threads with a stack size.
// (Atomic replacement is tested through the settings store, its first user.)
#include <gtest/gtest.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/system/environment.h"
#include "platform/system/files.h"
#include "platform/system/os_error.h"
#include "platform/system/thread.h"

namespace pellix::system {
namespace {

namespace fs = std::filesystem;

// Gives each test a new folder of its own, so fixed file names such as "big" cannot clash between
// tests or between runs.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "pellix-system-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable buffer, and the string
    // holds the real folder name afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_root = pattern;
  }
  void TearDown() override {
    // The overload with an error code does not throw, so a failed clean-up does not fail the test.
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
  }
  fs::path write(const std::string& name, const std::string& bytes) {
    // The stream is a temporary that closes at the end of the statement, so the bytes can be read
    // by the time the path is returned.
    std::ofstream(m_root / name, std::ios::binary) << bytes;
    return m_root / name;
  }
  fs::path m_root;
};

// The limit is inclusive: four bytes pass a limit of 4, and an empty file passes 0. One byte more
// gives an error and not the first part of the file, so a caller cannot take cut-off content for
// the whole.
TEST_F(FilesTest, ReadsRegularFilesUpToTheLimit) {
  EXPECT_EQ(read_regular_file(write("empty", ""), 0), "");
  EXPECT_EQ(read_regular_file(write("four", "abcd"), 4), "abcd");
  EXPECT_EQ(read_regular_file(write("five", "abcde"), 4), std::unexpected(ReadFailure::kTooLarge));
  const std::string big(100000, 'x');
  EXPECT_EQ(read_regular_file(write("big", big), big.size()), big);
  EXPECT_EQ(read_regular_file(m_root / "big", big.size() - 1),
            std::unexpected(ReadFailure::kTooLarge));
}

// The type has to be settled before reading: a FIFO without a writer could block and /dev/zero has
// no end. A missing file gets a different failure, so callers can tell "not there" from "wrong
// kind".
TEST_F(FilesTest, RefusesWhatIsNotARegularFile) {
  ASSERT_EQ(::mkfifo((m_root / "fifo").c_str(), 0600), 0);
  fs::create_directory(m_root / "folder");
  EXPECT_EQ(read_regular_file(m_root / "fifo", 1024), std::unexpected(ReadFailure::kNotRegular));
  EXPECT_EQ(read_regular_file(m_root / "folder", 1024), std::unexpected(ReadFailure::kNotRegular));
  EXPECT_EQ(read_regular_file("/dev/zero", 1024), std::unexpected(ReadFailure::kNotRegular));
  EXPECT_EQ(read_regular_file(m_root / "missing", 1024),
            std::unexpected(ReadFailure::kUnavailable));
}

TEST_F(FilesTest, ReplacesAFileAndReportsTheSystemText) {
  const fs::path target = write("target", "old");
  ASSERT_TRUE(replace_file(target, "new").has_value());
  EXPECT_EQ(read_regular_file(target, 16), "new");
  // replace_file does not create the folder, so a caller has to make it first, as the settings
  // store does.
  auto failed = replace_file(m_root / "no-such-folder" / "target", "x");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "No such file or directory (os error 2)");
}

TEST(EnvironmentTest, ReadsValuesAsUtf8) {
  // Unset and empty are different results: nullopt against an empty string. Whether a blank value
  // counts is left to the caller. Bytes that are not valid UTF-8 give the same nullopt as an unset
  // variable.
  struct Case {
    const char* value;  // nullptr: unset
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {nullptr, std::nullopt},
      {"", std::string()},
      {"https://erp.example", std::string("https://erp.example")},
      {"caf\xC3\xA9", std::string("caf\xC3\xA9")},
      {"caf\xE9", std::nullopt},       // Latin-1, not UTF-8
      {"\xED\xA0\x80", std::nullopt},  // an encoded surrogate
      {"\xC0\xAF", std::nullopt},      // an overlong form
  };
  for (const auto& c : cases) {
    if (c.value == nullptr) {
      ::unsetenv("PELLIX_SYSTEM_TEST");
    } else {
      ::setenv("PELLIX_SYSTEM_TEST", c.value, 1);
    }
    EXPECT_EQ(environment_variable("PELLIX_SYSTEM_TEST"), c.expected)
        << (c.value ? c.value : "(unset)");
  }
  ::unsetenv("PELLIX_SYSTEM_TEST");
}

TEST(ThreadTest, RunsTheWorkOnAThreadWithAtLeastTheStackAskedFor) {
  constexpr std::size_t kSize = 8 * 1024 * 1024;
  std::size_t stack = 0;
  bool other_thread = false;
  const pthread_t caller = pthread_self();
  // The work writes to locals by reference and they are read right after the call, so
  // run_on_thread must not return before the work has finished.
  auto ran = run_on_thread(kSize, [&] {
    other_thread = !pthread_equal(pthread_self(), caller);
    pthread_attr_t attributes;
    // A failed assertion here leaves only the lambda. The stack size would then still be 0, and
    // the last check of the test would fail as well.
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
  });
  ASSERT_TRUE(ran.has_value()) << ran.error();
  EXPECT_TRUE(other_thread);
  // The system may round the size up, so only the lower bound is fixed.
  EXPECT_GE(stack, kSize);
}

TEST(ThreadTest, AThreadThatCannotBeMadeIsAnOsError) {
  bool ran_work = false;
  // No system gives a thread a stack of most of the address space.
  auto ran = run_on_thread(std::size_t{1} << 62, [&] { ran_work = true; });
  ASSERT_FALSE(ran.has_value());
  EXPECT_FALSE(ran_work);
  // Which error the system gives for this size is left open, so the test checks just the shape of
  // the text: a message followed by the number in brackets.
  EXPECT_TRUE(ran.error().ends_with(")")) << ran.error();
  EXPECT_NE(ran.error().find(" (os error "), std::string::npos) << ran.error();
}

// A raw errno value and a std::error_code must give the same form of text, since callers show or
// compare it without knowing where it came from.
TEST(OsErrorTest, IsTheSystemMessageAndTheNumber) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(std::make_error_code(std::errc::is_a_directory)),
            "Is a directory (os error 21)");
}

}  // namespace
}  // namespace pellix::system
