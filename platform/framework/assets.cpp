/*
 * Maps request paths to packaged files and unpacks them. lookup tries exact keys through find and
 * falls back to the index page; decompress then expands the chosen asset in full, and
 * content_type_for picks its media type from the key.
 */
#include "platform/framework/assets.h"

#include <brotli/decode.h>

#include <array>
#include <memory>

namespace pellix::framework {

const EmbeddedAsset* Assets::find(std::string_view key) const {
  for (const auto& asset : m_assets) {
    if (asset.key == key) {
      return &asset;
    }
  }
  return nullptr;
}

// The result points into m_assets, so it is valid only while this object lives. For "/about" the
// keys tried are "/about", "/about.html" and "/about/index.html".
const EmbeddedAsset* Assets::lookup(std::string_view path) const {
  const std::string p(path);
  for (const std::string& candidate : {p, p + ".html", p + "/index.html"}) {
    if (const auto* asset = find(candidate)) {
      return asset;
    }
  }
  // Any other path on the local origin gets the settings page.
  return find("/index.html");
}

std::expected<std::string, std::string> decompress(const EmbeddedAsset& asset) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) {
    return std::unexpected("out of memory");
  }
  std::string out;
  std::size_t available_in = asset.compressed.size();
  const std::uint8_t* next_in = asset.compressed.data();
  std::array<std::uint8_t, 16384> buffer{};
  for (;;) {
    // The output window is reset each turn, while next_in and available_in carry on where the
    // decoder stopped.
    std::size_t available_out = buffer.size();
    std::uint8_t* next_out = buffer.data();
    auto result = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in,
                                                &available_out, &next_out, nullptr);
    // Appended before the result is checked, because the last chunk arrives together with the
    // success code.
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      return out;
    }
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      continue;
    }
    // The whole input was offered at once, so a request for more means truncated data and counts
    // as corrupt too.
    return std::unexpected("packaged asset " + std::string(asset.key) + " is corrupt");
  }
}

std::string_view content_type_for(std::string_view key) {
  auto ends_with = [key](std::string_view suffix) { return key.ends_with(suffix); };
  if (ends_with(".html")) {
    return "text/html";
  }
  if (ends_with(".css")) {
    return "text/css";
  }
  if (ends_with(".js")) {
    return "text/javascript";
  }
  return "application/octet-stream";
}

}  // namespace pellix::framework
