// The files of a download on a real file system: temporary files that are
// nobody else's, final names that never replace what is there.
#include "platform/browser/download_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace pellix::browser {
namespace {

namespace fs = std::filesystem;

// Exercises the life of a download's files in a scratch folder: the folder is made, a temporary
// file is created in it and filled, and publishing moves the bytes to a final name. The fixture
// gives each test its own root, with the download folder one level below, so a test can also place
// things outside that folder. Results come back as a value or an error text, and several tests
// check the system error number in that text. The last test needs no disk and checks only the free
// space arithmetic.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

void write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class DownloadFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/pellix-download-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_root = pattern;
    m_folder = m_root / "Downloads";
    ASSERT_TRUE(ensure_download_folder(m_folder));
  }
  // remove_all deletes a symbolic link itself and not its target, so the links made by the tests
  // cannot lead it out of the root.
  void TearDown() override { fs::remove_all(m_root); }

  // A finished temporary file holding `bytes`, as a download leaves it.
  fs::path finished(std::string_view name, const std::string& bytes) {
    auto partial = create_partial_file(m_folder, name);
    // An ASSERT macro returns without a value and so cannot be used in a function that returns a
    // path.
    EXPECT_TRUE(partial) << partial.error();
    write(partial->path(), bytes);
    return partial->path();
  }

  // Bare names of everything directly in the download folder, including folders and links.
  // Comparing the whole set also shows up a temporary file left behind.
  std::set<std::string> names() const {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(m_folder)) {
      found.insert(entry.path().filename().string());
    }
    return found;
  }

  fs::path m_root;
  fs::path m_folder;
};

TEST_F(DownloadFiles, FolderIsCreatedWithItsParentsAndAFileInItsPlaceIsAnError) {
  const fs::path deep = m_root / "a" / "b" / "Downloads";
  ASSERT_TRUE(ensure_download_folder(deep));
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_TRUE(ensure_download_folder(deep));  // again: nothing to do

  write(m_root / "plain", "x");
  auto error = ensure_download_folder(m_root / "plain");
  ASSERT_FALSE(error);
  EXPECT_TRUE(error.error().ends_with(")")) << error.error();
  // Only the form of the ending is checked, not the number, so the test does not depend on which
  // system error is reported here.
  EXPECT_NE(error.error().find("(os error "), std::string::npos) << error.error();
}

TEST_F(DownloadFiles, PartialFileIsNewPrivateAndSaysWhatItWillBe) {
  auto first = create_partial_file(m_folder, "invoice-42.pdf");
  auto second = create_partial_file(m_folder, "invoice-42.pdf");
  ASSERT_TRUE(first && second);
  // Both calls were given the same name, so the part between that name and ".part" has to differ.
  EXPECT_NE(first->path(), second->path());
  EXPECT_EQ(first->path().parent_path(), m_folder);
  const std::string name = first->path().filename().string();
  EXPECT_TRUE(name.starts_with("invoice-42.pdf.")) << name;
  EXPECT_TRUE(name.ends_with(".part")) << name;
  struct stat info {};
  ASSERT_EQ(::stat(first->path().c_str(), &info), 0);
  // The mask drops the file type bits. 0600 leaves reading and writing to the owner and nothing to
  // group or others.
  EXPECT_EQ(info.st_mode & 0777, 0600U);
  EXPECT_EQ(info.st_size, 0);
}

TEST_F(DownloadFiles, PartialFileInAMissingFolderFailsWithTheSystemText) {
  auto partial = create_partial_file(m_root / "missing", "a.pdf");
  ASSERT_FALSE(partial);
  EXPECT_NE(partial.error().find("(os error 2)"), std::string::npos) << partial.error();
}

TEST_F(DownloadFiles, PublishTakesTheNameThenNumbersAndNeverReplaces) {
  // Three kinds of occupant take the plain name, (1) and (2): a file, a folder and a link whose
  // target does not exist. An existence check that follows links would call the last name free, so
  // (3) is the right answer only if the link itself counts as taken.
  write(m_folder / "tax-2024.pdf", "the user's own");
  fs::create_directory(m_folder / "tax-2024 (1).pdf");
  fs::create_symlink(m_root / "elsewhere", m_folder / "tax-2024 (2).pdf");

  auto partial = finished("tax-2024.pdf", "served bytes");
  auto published = publish_download(partial, m_folder, "tax-2024.pdf");
  ASSERT_TRUE(published) << published.error();
  EXPECT_EQ(*published, m_folder / "tax-2024 (3).pdf");
  EXPECT_EQ(read(*published), "served bytes");
  EXPECT_FALSE(fs::exists(partial));
  EXPECT_EQ(read(m_folder / "tax-2024.pdf"), "the user's own");
  EXPECT_FALSE(fs::exists(m_root / "elsewhere"));  // the link was not followed

  auto fresh = publish_download(finished("new.pdf", "n"), m_folder, "new.pdf");
  ASSERT_TRUE(fresh);
  EXPECT_EQ(*fresh, m_folder / "new.pdf");
  EXPECT_EQ(names(), (std::set<std::string>{"tax-2024.pdf", "tax-2024 (1).pdf", "tax-2024 (2).pdf",
                                            "tax-2024 (3).pdf", "new.pdf"}));
}

TEST_F(DownloadFiles, ManyDownloadsOfOneNameFinishingAtOnceAllSurvive) {
  constexpr int kDownloads = 16;
  std::vector<fs::path> partials;
  for (int i = 0; i < kDownloads; ++i) {
    partials.push_back(finished("invoice-42.pdf", "copy " + std::to_string(i)));
  }
  // Sized before the threads start, so each thread writes to its own element and the vector never
  // reallocates under them.
  std::vector<std::expected<fs::path, std::string>> results(kDownloads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kDownloads; ++i) {
    threads.emplace_back(
        [&, i] { results[i] = publish_download(partials[i], m_folder, "invoice-42.pdf"); });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  std::set<fs::path> finals;
  for (int i = 0; i < kDownloads; ++i) {
    ASSERT_TRUE(results[i]) << results[i].error();
    // Each temporary file was filled with its own index, so a download that overwrote another
    // would show here as the wrong text.
    EXPECT_EQ(read(*results[i]), "copy " + std::to_string(i));
    finals.insert(*results[i]);
  }
  EXPECT_EQ(finals.size(), static_cast<std::size_t>(kDownloads));
  EXPECT_EQ(names().size(), static_cast<std::size_t>(kDownloads));  // no temporary file left
  EXPECT_TRUE(finals.contains(m_folder / "invoice-42.pdf"));
  // Sixteen downloads fill the plain name and the numbers 1 to 15. A higher number is not needed,
  // since at most fifteen names can be taken by the others.
  EXPECT_TRUE(finals.contains(m_folder / "invoice-42 (15).pdf"));
}

TEST_F(DownloadFiles, PublishFailureLeavesTheTemporaryFileToTheCaller) {
  auto partial = finished("a.pdf", "x");
  auto published = publish_download(partial, m_root / "missing", "a.pdf");
  ASSERT_FALSE(published);
  EXPECT_NE(published.error().find("(os error 2)"), std::string::npos) << published.error();
  // After a failure the finished bytes still exist under the temporary name, and it is up to the
  // caller to try again or delete them.
  EXPECT_TRUE(fs::exists(partial));
}

TEST_F(DownloadFiles, AvailableSpaceOfARealFolder) {
  auto space = available_space(m_folder);
  ASSERT_TRUE(space) << space.error();
  EXPECT_GT(*space, 0U);
  EXPECT_FALSE(available_space(m_root / "missing"));
}

TEST(FreeSpaceMargin, Table) {
  constexpr std::uint64_t kMargin = kDownloadFreeSpaceMargin;
  struct Case {
    std::uint64_t available;
    std::uint64_t still_to_write;
    bool expected;
  };
  // The margin itself is enough: margin + 100 with 100 to write leaves exactly the margin, while
  // 101 leaves one byte less. The last two rows guard the unsigned arithmetic. 10 - 20 would wrap
  // to a huge number, and adding the margin to the largest value would wrap to a small one, so
  // either could wrongly pass.
  for (const Case& c :
       {Case{kMargin, 0, true}, Case{kMargin - 1, 0, false}, Case{kMargin + 100, 100, true},
        Case{kMargin + 100, 101, false}, Case{10, 20, false}, Case{~0ULL, ~0ULL, false}}) {
    EXPECT_EQ(leaves_free_space_margin(c.available, c.still_to_write), c.expected)
        << c.available << " " << c.still_to_write;
  }
}

}  // namespace
}  // namespace pellix::browser
