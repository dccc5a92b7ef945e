// Feeds arbitrary bytes to the URL parser. Checks, besides the sanitizers'
// own findings, that serialisation is idempotent: a parsed URL's href parses
// again, to the same href, and so does the input against that URL as base.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/url/url.h"

namespace {

[[noreturn]] void fail() {
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto url = pellix::url::parse(input);
  if (!url)
    return 0;

  const auto again = pellix::url::parse(url->href());
  if (!again || again->href() != url->href())
    fail();

  // The same input resolved against itself exercises the paths with a base.
  const auto relative = pellix::url::parse(input, &*url);
  if (relative) {
    const auto reparsed = pellix::url::parse(relative->href());
    if (!reparsed || reparsed->href() != relative->href())
      fail();
  }
  return 0;
}
