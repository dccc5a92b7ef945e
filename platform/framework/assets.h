// Packaged web assets: the settings page files, Brotli-compressed into the
// executable and decompressed when served on the local origin.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pellix::framework {

struct EmbeddedAsset {
  std::string_view key;  // "/index.html"
  std::span<const std::uint8_t> compressed;
};

class Assets {
 public:
  Assets() = default;
  explicit Assets(std::vector<EmbeddedAsset> assets) : m_assets(std::move(assets)) {}

  // The asset served for a request path: p, p + ".html", p + "/index.html",
  // then "index.html". Null only when not even the index page is packaged.
  const EmbeddedAsset* lookup(std::string_view path) const;
  const EmbeddedAsset* find(std::string_view key) const;
  const std::vector<EmbeddedAsset>& all() const { return m_assets; }

 private:
  std::vector<EmbeddedAsset> m_assets;
};

std::expected<std::string, std::string> decompress(const EmbeddedAsset& asset);

// The media type from the key's extension ("text/html", "text/css", ...,
// "application/octet-stream" for anything else), without parameters; the
// local scheme adds the charset when it serves the asset.
std::string_view content_type_for(std::string_view key);

}  // namespace pellix::framework
