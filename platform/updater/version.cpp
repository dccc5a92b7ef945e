/*
 * Trims version text and decides whether a release is offered.
 */
#include "platform/updater/version.h"

namespace pellix::updater {

std::string_view strip_leading_v(std::string_view text) {
  std::size_t first = text.find_first_not_of('v');
  // Empty or all-"v" text finds npos, on which substr would throw.
  return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

bool should_offer(const Version& current, const Version& offered, Downgrades downgrades) {
  if (downgrades == Downgrades::kAllow) {
    return offered != current;
  }
  // A tie gives 0 and is refused.
  return compare_with_build(offered, current) > 0;
}

}  // namespace pellix::updater
