// Semantic versions (semver.org 2.0.0) with pre-release and build metadata,
// and their orderings: the one parser for the application's own version and
// the versions releases announce.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace pellix::semver {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers after "-"
  std::vector<std::string> build;        // dot-separated identifiers after "+"

  // The canonical text, e.g. "1.2.0-rc.1+linux".
  std::string to_string() const;

  // Equal in every part, build metadata included.
  friend bool operator==(const Version&, const Version&) = default;
};

std::expected<Version, std::string> parse_version(std::string_view text);

// Semantic-versioning precedence: major, minor, patch, then pre-release (a
// release ranks above its pre-releases). Build metadata is ignored. Returns
// <0, 0 or >0.
int compare_precedence(const Version& a, const Version& b);

// Precedence, then build metadata identifier by identifier as a tie-break
// (none ranks below any; numbers below words; numbers by value, words by
// their bytes; a shorter list below a longer one it begins).
int compare_with_build(const Version& a, const Version& b);

}  // namespace pellix::semver
