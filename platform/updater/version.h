// The orderings the updater decides with, on the shared semantic versions.
#pragma once

#include <string_view>

#include "platform/semver/semver.h"

namespace pellix::updater {

using semver::compare_precedence;
using semver::compare_with_build;
using semver::parse_version;
using semver::Version;

// Release manifests and signed comments may write "v1.2.0"; every leading "v"
// goes.
std::string_view strip_leading_v(std::string_view text);

// Whether a release with version `offered` is offered to a build running
// `current`: newer only, or any different version with downgrades allowed.
enum class Downgrades { kRefuse, kAllow };
bool should_offer(const Version& current, const Version& offered, Downgrades downgrades);

}  // namespace pellix::updater
