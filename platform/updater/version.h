// Semantic versions (semver.org 2.0.0) with pre-release and build metadata,
// and the orderings the updater decides with.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace pellix::updater {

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

// Release manifests and signed comments may write "v1.2.0"; every leading "v"
// goes.
std::string_view strip_leading_v(std::string_view text);

// Semantic-versioning precedence: major, minor, patch, then pre-release (a
// release ranks above its pre-releases). Build metadata is ignored. Returns
// <0, 0 or >0.
int compare_precedence(const Version& a, const Version& b);

// Precedence, then build metadata identifier by identifier as a tie-break
// (none ranks below any; numbers below words; numbers by value, words by
// their bytes; a shorter list below a longer one it begins).
int compare_with_build(const Version& a, const Version& b);

// Whether a release with version `offered` is offered to a build running
// `current`: newer only, or any different version with downgrades allowed.
enum class Downgrades { refuse, allow };
bool should_offer(const Version& current, const Version& offered, Downgrades downgrades);

}  // namespace pellix::updater
