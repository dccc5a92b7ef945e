#include "platform/browser/download_names.h"

#include <array>
#include <cstdint>
#include <optional>

namespace pellix::browser {
namespace {

constexpr char kReplacement = '_';

// The code point at the start of `text` and its length in bytes, or nothing
// when the bytes there are not well-formed UTF-8.
std::optional<std::pair<char32_t, std::size_t>> decode(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) {
    return std::pair{char32_t{lead}, std::size_t{1}};
  }
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() < length) {
    return std::nullopt;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) {
      return std::nullopt;
    }
    value = (value << 6) | (byte(i) & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return std::nullopt;
  }
  return std::pair{value, length};
}

// Characters that may not stand in a file name here or on Windows, or that
// make a name read differently from what it is: C0 and C1 controls, DEL,
// both separators, Windows' reserved punctuation, and the marks and
// overrides that change the direction of text ("invoice\u202Efdp.exe").
bool is_unsafe(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
    return true;
  }
  switch (c) {
    case '/':
    case '\\':
    case '<':
    case '>':
    case ':':
    case '"':
    case '|':
    case '?':
    case '*':
    case 0x061C:
    case 0x200E:
    case 0x200F:
    case 0x2028:
    case 0x2029:
    case 0xFEFF:
      return true;
    default:
      return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
  }
}

bool is_trimmed(char c) {
  return c == '.' || c == ' ' || c == '\t';
}

// Where the extension starts ("invoice.pdf" -> ".pdf", "a.tar.gz" ->
// ".tar.gz"), or npos. A dot at the very start is part of the stem.
std::size_t extension_start(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) {
    return std::string_view::npos;
  }
  // A compressed tar keeps both parts together.
  const std::string_view stem = name.substr(0, dot);
  if (stem.size() > 4 && stem.ends_with(".tar")) {
    return dot - 4;
  }
  return dot;
}

// The longest prefix of `text` of at most `limit` bytes that ends on a
// character boundary (the text is well-formed UTF-8 by now).
std::string_view cut(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) {
    return text;
  }
  std::size_t end = limit;
  while (end > 0 && (static_cast<std::uint8_t>(text[end]) & 0xC0) == 0x80) {
    --end;
  }
  return text.substr(0, end);
}

bool is_reserved_device_name(std::string_view name) {
  // Windows reserves these names whatever the extension: "con.pdf" too.
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') {
    base.remove_suffix(1);
  }
  std::string upper;
  for (char c : base) {
    upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  static constexpr std::array<std::string_view, 4> kPlain = {"CON", "PRN", "AUX", "NUL"};
  for (auto reserved : kPlain) {
    if (upper == reserved) {
      return true;
    }
  }
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
         upper[3] >= '1' && upper[3] <= '9';
}

}  // namespace

std::string safe_download_name(std::string_view suggested) {
  std::string name;
  name.reserve(suggested.size());
  while (!suggested.empty()) {
    auto decoded = decode(suggested);
    if (!decoded) {
      name += kReplacement;
      suggested.remove_prefix(1);
      continue;
    }
    auto [c, length] = *decoded;
    if (is_unsafe(c)) {
      name += kReplacement;
    } else {
      name.append(suggested.substr(0, length));
    }
    suggested.remove_prefix(length);
  }

  std::string_view view = name;
  while (!view.empty() && is_trimmed(view.front())) {
    view.remove_prefix(1);
  }
  while (!view.empty() && is_trimmed(view.back())) {
    view.remove_suffix(1);
  }
  if (view.empty()) {
    return std::string(kFallbackDownloadName);
  }

  std::string result;
  if (view.size() <= kMaxDownloadNameBytes) {
    result = std::string(view);
  } else {
    // Keep a short extension whole, so the file still opens with the right
    // program; the stem gives way.
    const std::size_t ext = extension_start(view);
    const std::string_view extension = ext != std::string_view::npos && view.size() - ext <= 32
                                           ? view.substr(ext)
                                           : std::string_view();
    const std::string_view stem = view.substr(0, view.size() - extension.size());
    result = std::string(cut(stem, kMaxDownloadNameBytes - extension.size()));
    while (!result.empty() && is_trimmed(result.back())) {
      result.pop_back();
    }
    result += extension;
  }
  if (is_reserved_device_name(result)) {
    result.insert(result.begin(), kReplacement);
  }
  return result;
}

std::string numbered_download_name(std::string_view name, unsigned n) {
  if (n == 0) {
    return std::string(name);
  }
  const std::string number = " (" + std::to_string(n) + ")";
  const std::size_t ext = extension_start(name);
  if (ext == std::string_view::npos) {
    return std::string(name) + number;
  }
  return std::string(name.substr(0, ext)) + number + std::string(name.substr(ext));
}

}  // namespace pellix::browser
