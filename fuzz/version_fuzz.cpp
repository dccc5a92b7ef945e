// Feeds arbitrary bytes to the semantic-version parser. Besides the
// sanitizers' findings it checks that a parsed version prints back to its
// input, and that both orderings are consistent (antisymmetric, and equal
// exactly when the versions are equal in every part).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/updater/version.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // Two versions from one input, split at the first NUL, for the orderings.
  const std::size_t split = input.find('\0');
  const std::string_view first = input.substr(0, split);
  const auto a = pellix::updater::parse_version(first);
  if (a && a->to_string() != first) {
    std::abort();
  }
  if (split == std::string_view::npos) {
    return 0;
  }
  const auto b = pellix::updater::parse_version(input.substr(split + 1));
  if (!a || !b) {
    return 0;
  }
  using pellix::updater::compare_precedence;
  using pellix::updater::compare_with_build;
  if (compare_precedence(*a, *b) != -compare_precedence(*b, *a) ||
      compare_with_build(*a, *b) != -compare_with_build(*b, *a) ||
      (compare_with_build(*a, *b) == 0) != (*a == *b) ||
      (compare_precedence(*a, *b) != 0 &&
       compare_precedence(*a, *b) != compare_with_build(*a, *b))) {
    std::abort();
  }
  return 0;
}
