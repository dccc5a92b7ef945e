// The record of the shell's temporary download files: only a file it made,
// still the same file system object, is ever cleaned up, whatever the names
// in the download folder look like.
#include "platform/browser/download_ledger.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/browser/download_files.h"

namespace pellix::browser {
namespace {

namespace fs = std::filesystem;

// Checks how leftover temporary files are recorded, judged and removed. The record is a JSON text
// that must survive a round trip and counts as empty when damaged. Each entry is then weighed
// against what is found at its path, with three outcomes: remove the file, forget the entry and
// leave the file, or keep both. The fixture tests run the whole path on disk: creating a partial
// file with a ledger records it, and remove_leftovers later acts on those entries alone.
void write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Two days back, so that the age of a file with a matching name is shown to be no reason for
// removing it.
void make_old(const fs::path& path) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(48));
}

TEST(LedgerText, RoundTripsAndRejectsDamage) {
  // One entry of each kind: the first has only a path and a time, the second also the device and
  // inode that identify the file. Both have to come back equal, including the flag that tells them
  // apart.
  const std::vector<LedgerEntry> entries = {
      {.path = "/home/u/Downloads/a.pdf.Ab12Cd.part", .created = 1700000000},
      {.path = "/home/u/Downloads/b.iso.Zz99Yy.part",
       .created = 1700000001,
       .identified = true,
       .device = 2049,
       .inode = 123456789},
  };
  EXPECT_EQ(parse_ledger(ledger_text(entries)), entries);

  struct Case {
    const char* label;
    const char* text;
  };
  // Each row is wrong in one respect, and one bad entry is enough for an empty result. A device or
  // inode on its own is half an identity and is refused instead of being read as an unidentified
  // entry.
  for (const Case& c : {
           Case{"not JSON", "{\"version\": 1, \"partials\": ["},
           Case{"another version", R"({"version": 2, "partials": []})"},
           Case{"no list", R"({"version": 1})"},
           Case{"relative path",
                R"({"version": 1, "partials": [{"path": "a.part", "created": 1}]})"},
           Case{"path not text", R"({"version": 1, "partials": [{"path": 5, "created": 1}]})"},
           Case{"inode without device",
                R"({"version": 1, "partials": [{"path": "/a.part", "created": 1, "inode": 4}]})"},
           Case{"negative inode", R"({"version": 1, "partials": [{"path": "/a.part", "created": 1,
                "device": 1, "inode": -4}]})"},
           Case{"no time", R"({"version": 1, "partials": [{"path": "/a.part"}]})"},
       }) {
    // A damaged record names nothing, so nothing is removed by it.
    EXPECT_TRUE(parse_ledger(c.text).empty()) << c.label;
  }
}

TEST(JudgeLeftover, OnlyTheSameFileOrTheFreshEmptyOneGoes) {
  // An identified entry knows the exact file by device and inode. The intent below has only the
  // path and the time, as when a launch ended between recording the name and identifying the file.
  const LedgerEntry identified{
      .path = "/d/a.part", .created = 1000, .identified = true, .device = 7, .inode = 42};
  const LedgerEntry intent{.path = "/d/a.part", .created = 1000};
  const FoundFile same{.regular = true, .device = 7, .inode = 42, .size = 0, .modified = 1000};
  struct Case {
    const char* label;
    LedgerEntry entry;
    std::optional<FoundFile> found;
    Leftover expected;
  };
  // Changes a copy of the matching file, so each row differs from it in just the named field and
  // does not affect the next row.
  auto with = [&](auto change) {
    FoundFile file = same;
    change(file);
    return file;
  };
  // With an identity, device and inode must both match, because an inode number is unique only
  // within one file system; the size then does not matter, so 9000 bytes still go. Without one,
  // the file must be empty and not older than the entry: modified at 1000 against created at 1000
  // goes, modified at 100 is forgotten. A file in use is kept together with its entry.
  for (const Case& c : {
           Case{"ours", identified, same, Leftover::kRemove},
           Case{"ours, with data", identified, with([](FoundFile& f) { f.size = 9000; }),
                Leftover::kRemove},
           Case{"missing", identified, std::nullopt, Leftover::kForget},
           Case{"another file by that name", identified, with([](FoundFile& f) { f.inode = 43; }),
                Leftover::kForget},
           Case{"another disk", identified, with([](FoundFile& f) { f.device = 8; }),
                Leftover::kForget},
           Case{"now a link or folder", identified, with([](FoundFile& f) { f.regular = false; }),
                Leftover::kForget},
           Case{"still downloading", identified, with([](FoundFile& f) { f.in_use = true; }),
                Leftover::kKeep},
           Case{"unidentified, fresh and empty", intent, same, Leftover::kRemove},
           Case{"unidentified, with data", intent, with([](FoundFile& f) { f.size = 1; }),
                Leftover::kForget},
           Case{"unidentified, older than the entry", intent,
                with([](FoundFile& f) { f.modified = 100; }), Leftover::kForget},
       }) {
    EXPECT_EQ(judge_leftover(c.entry, c.found), c.expected) << c.label;
  }
}

// The tests put the record under "state" beside the download folder, so names() never lists it and
// every name it returns comes from the downloads or the test itself.
class Ledger : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pellix-ledger-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_root = pattern;
    m_folder = m_root / "Downloads";
    fs::create_directories(m_folder);
  }
  void TearDown() override { fs::remove_all(m_root); }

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

TEST_F(Ledger, CleansItsOwnLeftoversAndNeverTheUsersFiles) {
  DownloadLedger ledger(m_root / "state" / "partial-downloads.json");
  // The user's own files, named like temporary files, long untouched.
  for (const char* name :
       {"notes.backup.part", "thesis.final1.part", "Budget.2024Q3.part", "Report.2024Q4.part"}) {
    write(m_folder / name, "the user's");
    make_old(m_folder / name);
  }
  // A download a killed launch left behind, with the engine's data beside it.
  fs::path abandoned;
  {
    // The partial object ends with this block while its file and its entry stay. That is the state
    // a killed launch leaves: recorded, but no longer in use.
    auto partial = create_partial_file(m_folder, "report.pdf", &ledger);
    ASSERT_TRUE(partial) << partial.error();
    abandoned = partial->path();
    // The engine's file has the temporary path plus a suffix and no entry of its own. It is
    // removed along with the recorded file because the suffix is passed to remove_leftovers.
    write(abandoned.string() + ".wkdownload", "half");
  }
  // A download still running, and one whose file was replaced by another
  // of the same name since (the user's now).
  auto running = create_partial_file(m_folder, "big.iso", &ledger);
  ASSERT_TRUE(running);
  fs::path replaced;
  {
    auto partial = create_partial_file(m_folder, "old.pdf", &ledger);
    ASSERT_TRUE(partial);
    replaced = partial->path();
  }
  // Made while the old one still exists, so it cannot reuse its inode.
  write(m_root / "new", "the user's own now");
  // The rename puts a different inode under the recorded path, so the entry no longer describes
  // what is there.
  fs::rename(m_root / "new", replaced);
  // The abandoned, the running and the replaced download. The four files written directly were
  // never recorded.
  ASSERT_EQ(ledger.entries().size(), 3U);

  // All three outcomes in one call: the abandoned file is removed, the replaced one is left and
  // forgotten, and the running one stays with its entry.
  ledger.remove_leftovers({".wkdownload"});

  const std::string running_name = running->path().filename().string();
  EXPECT_EQ(names(), (std::set<std::string>{"notes.backup.part", "thesis.final1.part",
                                            "Budget.2024Q3.part", "Report.2024Q4.part",
                                            running_name, replaced.filename().string()}));
  // Only the running download is still recorded.
  ASSERT_EQ(ledger.entries().size(), 1U);
  EXPECT_EQ(ledger.entries()[0].path, running->path().string());

  // Once it is over (and its process with it), its file goes too.
  const fs::path path = running->path();
  // Assigning an error destroys the partial object held in running, which ends the use of the
  // file. The path was copied first because it cannot be read from running afterwards.
  running = std::unexpected(std::string("done"));
  ledger.remove_leftovers({".wkdownload"});
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(ledger.entries().empty());
  EXPECT_FALSE(fs::exists(ledger.file())) << "an empty record is no file";
}

TEST_F(Ledger, AFileRecordedButNeverIdentifiedGoesOnlyWhileEmpty) {
  DownloadLedger ledger(m_root / "state" / "partial-downloads.json");
  const fs::path empty = m_folder / "a.pdf.Ab12Cd.part";
  const fs::path full = m_folder / "b.pdf.Cd34Ef.part";
  // Only the intent is recorded, so neither entry has a device or inode. The files are written
  // afterwards and are therefore not older than their entries, which leaves the size to decide:
  // the empty one goes, the other stays and is forgotten.
  ASSERT_TRUE(ledger.record_intent(empty));
  ASSERT_TRUE(ledger.record_intent(full));
  write(empty, "");
  write(full, "someone wrote this");
  ledger.remove_leftovers({});
  EXPECT_EQ(names(), (std::set<std::string>{"b.pdf.Cd34Ef.part"}));
  EXPECT_TRUE(ledger.entries().empty());
}

TEST_F(Ledger, ALinkInTheFilesPlaceIsNotFollowed) {
  DownloadLedger ledger(m_root / "state" / "partial-downloads.json");
  fs::path path;
  {
    auto partial = create_partial_file(m_folder, "a.pdf", &ledger);
    ASSERT_TRUE(partial);
    path = partial->path();
  }
  write(m_root / "precious", "keep");
  fs::remove(path);
  // The link now stands at the recorded path and has to be judged as a link. Judging its target
  // would find a regular file, and deleting through it could cost the user that file.
  fs::create_symlink(m_root / "precious", path);
  ledger.remove_leftovers({});
  EXPECT_TRUE(fs::is_symlink(path));
  EXPECT_TRUE(fs::exists(m_root / "precious"));
  EXPECT_TRUE(ledger.entries().empty());
}

TEST_F(Ledger, ADamagedRecordRemovesNothing) {
  const fs::path file = m_root / "state" / "partial-downloads.json";
  fs::create_directories(file.parent_path());
  const fs::path left = m_folder / "a.pdf.Ab12Cd.part";
  write(left, "");
  // The text breaks off inside the entry, although the path is complete and names an existing
  // empty file. Nothing may be salvaged from such a record, so the file stays.
  write(file, "{\"version\": 1, \"partials\": [{\"path\": \"" + left.string() + "\"");
  DownloadLedger ledger(file);
  ledger.remove_leftovers({});
  EXPECT_TRUE(fs::exists(left));
}

TEST_F(Ledger, AnUnwritableRecordDoesNotStopTheDownload) {
  // With a plain file at "state", the record's folder cannot be created and writing the record
  // must fail. The download matters more: the partial file is still made, only without an entry to
  // clean it up by.
  write(m_root / "state", "a file where the folder should be");
  DownloadLedger ledger(m_root / "state" / "partial-downloads.json");
  auto partial = create_partial_file(m_folder, "a.pdf", &ledger);
  ASSERT_TRUE(partial) << partial.error();
  EXPECT_TRUE(fs::exists(partial->path()));
}

}  // namespace
}  // namespace pellix::browser
