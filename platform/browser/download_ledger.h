// The shell's own record of the temporary files its downloads make, kept in
// its state folder. A temporary file is cleaned up later only when this
// record names it and the file is still the very one that was made (the
// same file system object, not just the same name): the download folder is
// the user's, and a file of theirs may have any name at all.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellix::browser {

// One temporary file. It is recorded before it is created (the path and the
// time alone) and again once it exists, with what identifies it.
struct LedgerEntry {
  std::string path;
  std::int64_t created = 0;  // seconds since the epoch, just before creation
  bool identified = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;

  bool operator==(const LedgerEntry&) const = default;
};

// The file's text: a JSON object {"version": 1, "partials": [...]}.
std::string ledger_text(const std::vector<LedgerEntry>& entries);
// The entries of a ledger's text. A damaged or unknown text records
// nothing: with no record, nothing is ever removed.
std::vector<LedgerEntry> parse_ledger(std::string_view text);

// What is found at an entry's path (by lstat, links not followed).
struct FoundFile {
  bool regular = false;  // a plain file, not a link, folder or device
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // seconds since the epoch
  bool in_use = false;        // a running download holds it
};

enum class Leftover {
  kRemove,  // the shell's own abandoned file: delete it and forget the entry
  kKeep,    // still in use: leave the file and the entry
  kForget,  // gone, or no longer provably ours: leave the file, drop the entry
};

// The rule for one entry and what its path holds now (nothing: missing).
// An identified entry must find the same device and inode. An entry the
// shell died before identifying is removed only as the empty file it was
// created as, made no earlier than the entry.
Leftover judge_leftover(const LedgerEntry& entry, const std::optional<FoundFile>& found);

// The ledger file, shared by every launch of the shell for the user (each
// change is made under a lock and written atomically).
class DownloadLedger {
 public:
  explicit DownloadLedger(std::filesystem::path file) : m_file(std::move(file)) {}

  const std::filesystem::path& file() const { return m_file; }

  // Before the temporary file at `path` is created.
  std::expected<void, std::string> record_intent(const std::filesystem::path& path);
  // Once it exists: what identifies it from now on.
  std::expected<void, std::string> record_identity(const std::filesystem::path& path);
  // The download is over and the file is gone or has its final name.
  void forget(const std::filesystem::path& path);

  // Deletes the abandoned temporary files the ledger names (each with its
  // companions: the same path plus one of `companion_suffixes`, where a web
  // engine writes the data, when they are plain files on the same device
  // made no earlier than the entry), and drops entries that name nothing of
  // ours any more. Nothing is done on Windows.
  void remove_leftovers(std::initializer_list<std::string_view> companion_suffixes);

  std::vector<LedgerEntry> entries() const;

 private:
  std::filesystem::path m_file;
};

// What is at `path` now, links not followed; nothing when it is missing.
std::optional<FoundFile> find_file(const std::filesystem::path& path);

}  // namespace pellix::browser
