/*
 * Parses semantic versions and puts them in order. The parser cuts the text at its separators into
 * three numbers and two optional identifier lists, and the first part that breaks a rule ends it
 * with an error quoting the whole text. Comparison goes the same way round: numbers first, then
 * pre-release identifiers, then, only if asked for, build metadata. Identifiers stay strings
 * throughout, so numeric ones are compared as digit text. The comparisons return -1, 0 or 1.
 */
#include "platform/semver/semver.h"

#include <charconv>

namespace pellix::semver {
namespace {

bool is_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

bool is_identifier(std::string_view text) {
  return !text.empty() && text.find_first_not_of(
                              "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-") ==
                              std::string_view::npos;
}

// The checks run from the plainest mistake to the rarest so that each gets its own message; `what`
// names the number in it. "0" passes, while "01" is refused for its leading zero.
std::expected<std::uint64_t, std::string> parse_number(std::string_view part,
                                                       std::string_view what) {
  if (part.empty()) {
    return std::unexpected("empty " + std::string(what) + " version number");
  }
  if (!is_digits(part)) {
    return std::unexpected("unexpected character in " + std::string(what) + " version number");
  }
  if (part.size() > 1 && part[0] == '0') {
    return std::unexpected("invalid leading zero in " + std::string(what) + " version number");
  }
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  // Only digits get this far, so a failure here means the value does not fit in 64 bits, as with
  // 18446744073709551616.
  if (error != std::errc() || end != part.data() + part.size()) {
    return std::unexpected("value of " + std::string(what) + " version number exceeds the maximum");
  }
  return value;
}

enum class Kind { kPreRelease, kBuild };

// Splits at dots and checks each piece, so "rc.1" gives "rc" and "1". An empty text, a doubled dot
// or a trailing dot yields an empty piece and fails.
std::expected<std::vector<std::string>, std::string> parse_identifiers(std::string_view text,
                                                                       Kind kind) {
  const char* what = kind == Kind::kPreRelease ? "pre-release" : "build metadata";
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    std::string_view part =
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty()) {
      return std::unexpected(std::string("empty identifier in ") + what);
    }
    if (!is_identifier(part)) {
      return std::unexpected(std::string("unexpected character in ") + what);
    }
    // Numeric pre-release identifiers follow the rules of the version numbers: no leading zero,
    // and a value that fits in 64 bits. Build metadata skips this, so "007" is accepted there. The
    // parsed value serves only as the range check.
    if (kind == Kind::kPreRelease && is_digits(part)) {
      if (part.size() > 1 && part[0] == '0') {
        return std::unexpected("invalid leading zero in pre-release identifier");
      }
      std::uint64_t ignored = 0;
      auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), ignored);
      if (error != std::errc() || end != part.data() + part.size()) {
        return std::unexpected("pre-release identifier exceeds the maximum number");
      }
    }
    out.emplace_back(part);
    if (dot == std::string_view::npos) {
      return out;
    }
    start = dot + 1;
  }
}

int compare_numbers(std::string_view a, std::string_view b) {
  // Both are digit strings; build metadata may carry leading zeros, so compare
  // by value first (length after the zeros), then by the text itself.
  auto trimmed = [](std::string_view s) {
    // A text of zeros alone trims to nothing, which makes it shorter than, and so below, any other
    // number.
    std::size_t first = s.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view() : s.substr(first);
  };
  std::string_view ta = trimmed(a);
  std::string_view tb = trimmed(b);
  if (ta.size() != tb.size()) {
    return ta.size() < tb.size() ? -1 : 1;
  }
  // With equal lengths and no leading zeros, text order is numeric order. Before this, "007"
  // against "10" is settled by length, 1 digit against 2.
  if (int c = ta.compare(tb); c != 0) {
    return c < 0 ? -1 : 1;
  }
  // Equal values with different zeros still differ: "01" ranks above "1", so 0 is returned for
  // identical texts only.
  if (a.size() != b.size()) {
    return a.size() < b.size() ? -1 : 1;
  }
  return 0;
}

// The first differing pair decides. Two numbers compare by value, a number ranks below a word, and
// two words compare by character code, so "RC" comes before "rc".
int compare_identifier_lists(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const bool na = is_digits(a[i]);
    const bool nb = is_digits(b[i]);
    int c = 0;
    if (na && nb) {
      c = compare_numbers(a[i], b[i]);
    } else if (na != nb) {
      c = na ? -1 : 1;
    } else {
      int raw = a[i].compare(b[i]);
      c = raw < 0 ? -1 : raw > 0 ? 1 : 0;
    }
    if (c != 0) {
      return c;
    }
  }
  // When one list begins with the whole of the other, the longer ranks higher: "rc" is below
  // "rc.1".
  if (a.size() != b.size()) {
    return a.size() < b.size() ? -1 : 1;
  }
  return 0;
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) {
      out += '.';
    }
    out += part;
  }
  return out;
}

}  // namespace

std::string Version::to_string() const {
  std::string out =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) {
    out += "-" + join(pre_release);
  }
  if (!build.empty()) {
    out += "+" + join(build);
  }
  return out;
}

std::expected<Version, std::string> parse_version(std::string_view text) {
  auto fail = [&](const std::string& reason) -> std::expected<Version, std::string> {
    return std::unexpected("invalid semantic version `" + std::string(text) + "`: " + reason);
  };
  std::string_view rest = text;
  std::string_view build_text;
  bool has_build = false;
  // The build part must come off first, because it may contain hyphens: in "1.2.3+a-b" the hyphen
  // does not start a pre-release.
  if (std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
    build_text = rest.substr(plus + 1);
    rest = rest.substr(0, plus);
    has_build = true;
  }
  std::string_view pre_text;
  bool has_pre = false;
  // Only the first hyphen separates; later ones belong to the identifiers, as in "1.2.3-rc-1".
  if (std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
    pre_text = rest.substr(dash + 1);
    rest = rest.substr(0, dash);
    // The flag tells "1.2.3-" from "1.2.3": the first has an empty pre-release and must fail, the
    // second has none.
    has_pre = true;
  }
  Version version;
  std::uint64_t* numbers[] = {&version.major, &version.minor, &version.patch};
  const char* names[] = {"major", "minor", "patch"};
  for (int i = 0; i < 3; ++i) {
    std::size_t dot = rest.find('.');
    if (i < 2 && dot == std::string_view::npos) {
      return fail("expected " + std::string(names[i + 1]) + " version number after `.`");
    }
    std::string_view part = i < 2 ? rest.substr(0, dot) : rest;
    auto number = parse_number(part, names[i]);
    if (!number) {
      return fail(number.error());
    }
    *numbers[i] = *number;
    if (i < 2) {
      rest = rest.substr(dot + 1);
    }
  }
  if (has_pre) {
    auto identifiers = parse_identifiers(pre_text, Kind::kPreRelease);
    if (!identifiers) {
      return fail(identifiers.error());
    }
    version.pre_release = std::move(*identifiers);
  }
  if (has_build) {
    auto identifiers = parse_identifiers(build_text, Kind::kBuild);
    if (!identifiers) {
      return fail(identifiers.error());
    }
    version.build = std::move(*identifiers);
  }
  return version;
}

// Build metadata plays no part, so a result of 0 does not mean the two versions are identical.
int compare_precedence(const Version& a, const Version& b) {
  const std::uint64_t left[] = {a.major, a.minor, a.patch};
  const std::uint64_t right[] = {b.major, b.minor, b.patch};
  for (int i = 0; i < 3; ++i) {
    if (left[i] != right[i]) {
      return left[i] < right[i] ? -1 : 1;
    }
  }
  // A release ranks above every pre-release of the same numbers.
  if (a.pre_release.empty() != b.pre_release.empty()) {
    return a.pre_release.empty() ? 1 : -1;
  }
  return compare_identifier_lists(a.pre_release, b.pre_release);
}

// Breaks ties by build metadata. An empty list is the shorter one, so "1.0.0" ranks below
// "1.0.0+1".
int compare_with_build(const Version& a, const Version& b) {
  if (int c = compare_precedence(a, b); c != 0) {
    return c;
  }
  return compare_identifier_lists(a.build, b.build);
}

}  // namespace pellix::semver
