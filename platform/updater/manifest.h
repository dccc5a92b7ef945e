// The release manifest an update endpoint answers with, in its two forms:
// one download per platform key under `platforms`, or a flat `url` and
// `signature` that serve every platform.
#pragma once

#include <expected>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/updater/version.h"

namespace pellix::updater {

struct Download {
  std::string url;
  std::string signature;  // Base64 of a minisign signature file
};

struct ReleaseManifest {
  Version version;  // leading "v" removed
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::optional<std::map<std::string, Download, std::less<>>> platforms;
  std::optional<Download> flat;  // only without `platforms`
};

std::expected<ReleaseManifest, std::string> read_manifest(const nlohmann::json& body);

// RFC 3339 date-time ("2026-01-31T12:00:00Z", with an optional fraction and a
// numeric offset instead of "Z"); an error says what is wrong with it.
std::expected<void, std::string> check_rfc3339(std::string_view text);

// The keys a build looks for, in order: target-arch-installer (when the
// installer type is known), then target-arch.
std::vector<std::string> platform_keys(std::string_view target, std::string_view arch,
                                       std::string_view installer_type);

// The first key with a download, or the fallback-platforms text.
std::expected<Download, std::string> select_download(const ReleaseManifest& manifest,
                                                     const std::vector<std::string>& keys);

}  // namespace pellix::updater
