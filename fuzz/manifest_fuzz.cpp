// Feeds arbitrary bytes, as an endpoint's body, to the release-manifest
// reader and the download selection. A manifest that reads must have a
// version that prints and parses back, and either platforms or a flat
// download, never both.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "platform/updater/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto body = nlohmann::json::parse(input, nullptr, /*allow_exceptions=*/false);
  if (body.is_discarded()) {
    return 0;
  }
  const auto manifest = pellix::updater::read_manifest(body);
  if (!manifest) {
    return 0;
  }
  const auto again = pellix::updater::parse_version(manifest->version.to_string());
  if (!again || !(*again == manifest->version)) {
    std::abort();
  }
  if (manifest->platforms.has_value() == manifest->flat.has_value()) {
    std::abort();
  }
  const auto download = pellix::updater::select_download(
      *manifest, pellix::updater::platform_keys("linux", "x86_64", "deb"));
  if (manifest->flat && !download) {
    std::abort();
  }
  return 0;
}
