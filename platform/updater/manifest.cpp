/*
 * Turns the JSON answer of an update endpoint into a checked ReleaseManifest and picks the
 * download for one build from it. read_manifest validates the version, notes and date first, then
 * takes either the platform map or the flat pair, so a manifest it returns holds exactly one of
 * the two forms. The caller then passes the list from platform_keys to select_download, which
 * tries the keys in the order given. The first problem found ends the reading, and its text is
 * returned in place of a manifest.
 */
#include "platform/updater/manifest.h"

#include "platform/updater/json_read.h"
#include "platform/url/url.h"

namespace pellix::updater {
namespace {

using json::Json;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Parsing serves only as a check: the caller gets the text as it stood in the manifest, not a
// normalised form.
std::expected<std::string, std::string> read_url(const Json& object, std::string_view key) {
  auto text = json::required_string(object, key);
  if (!text) {
    return std::unexpected(text.error());
  }
  if (auto parsed = url::parse(*text); !parsed) {
    return std::unexpected(std::string(url::to_string(parsed.error())));
  }
  return text;
}

std::expected<Download, std::string> read_platform(const Json& entry) {
  if (!entry.is_object()) {
    return std::unexpected(json::invalid_type(entry, "struct ReleaseManifestPlatform"));
  }
  Download download;
  auto url = read_url(entry, "url");
  if (!url) {
    return std::unexpected(url.error());
  }
  auto signature = json::required_string(entry, "signature");
  if (!signature) {
    return std::unexpected(signature.error());
  }
  return Download{std::move(*url), std::move(*signature)};
}

}  // namespace

// Works at fixed positions up to the seconds, then walks the optional fraction and the zone with
// an index. The errors keep three cases apart: text that stops early, a wrong character, and a
// well-formed number outside its range.
std::expected<void, std::string> check_rfc3339(std::string_view text) {
  // full-date "T" full-time, RFC 3339 section 5.6.
  auto digits = [&](std::size_t at, std::size_t count) -> std::optional<int> {
    // Yielding nothing past the end lets the fields be read before the length of the text has been
    // checked.
    if (at + count > text.size()) {
      return std::nullopt;
    }
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
      if (!is_digit(text[i])) {
        return std::nullopt;
      }
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  auto separator = [&](std::size_t at, std::string_view allowed) {
    return at < text.size() && allowed.find(text[at]) != std::string_view::npos;
  };
  const std::string too_short = "premature end of input";
  const std::string invalid = "input contains invalid characters";
  const std::string range = "input is out of range";
  auto year = digits(0, 4);
  auto month = digits(5, 2);
  auto day = digits(8, 2);
  auto hour = digits(11, 2);
  auto minute = digits(14, 2);
  auto second = digits(17, 2);
  // Date and time take 19 characters and the shortest zone, "Z", one more. A shorter text is
  // reported as cut off even when its characters are wrong as well.
  if (text.size() < 20) {
    return std::unexpected(too_short);
  }
  if (!year || !separator(4, "-") || !month || !separator(7, "-") || !day ||
      !separator(10, "Tt ") || !hour || !separator(13, ":") || !minute || !separator(16, ":") ||
      !second) {
    return std::unexpected(invalid);
  }
  // February has 29 here, and the leap-year test below takes the day back: 2023-02-29 passes the
  // table but is refused, as is 1900-02-29, while 2000-02-29 is accepted.
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (*year % 4 == 0 && *year % 100 != 0) || *year % 400 == 0;
  // The month must be tested before the day, since it indexes kDays. Second 60 is allowed for leap
  // seconds, whatever the date and time.
  if (*month < 1 || *month > 12 || *day < 1 || *day > kDays[*month - 1] ||
      (*month == 2 && *day == 29 && !leap) || *hour > 23 || *minute > 59 || *second > 60) {
    return std::unexpected(range);
  }
  std::size_t at = 19;
  if (at < text.size() && text[at] == '.') {
    ++at;
    std::size_t first = at;
    while (at < text.size() && is_digit(text[at])) {
      ++at;
    }
    // A point needs at least one digit after it. "12:00:00." is cut off, while "12:00:00.Z" has a
    // wrong character.
    if (at == first) {
      return std::unexpected(at == text.size() ? too_short : invalid);
    }
  }
  if (at == text.size()) {
    return std::unexpected(too_short);
  }
  if (text[at] == 'Z' || text[at] == 'z') {
    ++at;
  } else if (text[at] == '+' || text[at] == '-') {
    auto offset_hour = digits(at + 1, 2);
    auto offset_minute = digits(at + 4, 2);
    // digits gives nothing both for a short text and for a wrong character, so the length is
    // tested first to tell them apart. An offset such as +02:30 takes six characters, sign
    // included.
    if (at + 6 > text.size()) {
      return std::unexpected(too_short);
    }
    if (!offset_hour || !separator(at + 3, ":") || !offset_minute) {
      return std::unexpected(invalid);
    }
    if (*offset_hour > 23 || *offset_minute > 59) {
      return std::unexpected(range);
    }
    at += 6;
  } else {
    return std::unexpected(invalid);
  }
  if (at != text.size()) {
    return std::unexpected("trailing input");
  }
  return {};
}

// Unknown members are ignored, and notes or a date that is null counts as not given.
std::expected<ReleaseManifest, std::string> read_manifest(const Json& body) {
  if (!body.is_object()) {
    return std::unexpected(json::invalid_type(body, "struct RemoteRelease"));
  }
  ReleaseManifest manifest;
  // "name" is consulted only when "version" is absent altogether. A "version" that is null or a
  // number is reported as a type error and does not fall back.
  const char* version_key = body.contains("version") ? "version" : "name";
  auto version_text = json::required_string(body, version_key);
  if (!version_text) {
    // Missing both: the field is named by its main name.
    return std::unexpected(body.contains(version_key) ? version_text.error()
                                                      : json::missing_field("version"));
  }
  auto version = parse_version(strip_leading_v(*version_text));
  if (!version) {
    return std::unexpected(version.error());
  }
  manifest.version = std::move(*version);

  auto notes = json::optional_string(body, "notes");
  if (!notes) {
    return std::unexpected(notes.error());
  }
  manifest.notes = std::move(*notes);
  auto pub_date = json::optional_string(body, "pub_date");
  if (!pub_date) {
    return std::unexpected(pub_date.error());
  }
  if (*pub_date) {
    if (auto valid = check_rfc3339(**pub_date); !valid) {
      return std::unexpected("invalid value for `pub_date`: " + valid.error());
    }
  }
  manifest.pub_date = std::move(*pub_date);

  // A non-null platforms member decides the form, and a url or signature beside it is not looked
  // at. A null one counts as absent and leads to the flat form.
  if (const Json* platforms = json::member(body, "platforms")) {
    if (!platforms->is_object()) {
      return std::unexpected(json::invalid_type(*platforms, "a map"));
    }
    // The map is set even if the object has no entries, so select_download then reports that no
    // platform was found.
    manifest.platforms.emplace();
    for (const auto& [key, entry] : platforms->items()) {
      auto download = read_platform(entry);
      // One faulty entry rejects the whole manifest, even if it belongs to a platform this build
      // would not ask for.
      if (!download) {
        return std::unexpected(download.error());
      }
      manifest.platforms->emplace(key, std::move(*download));
    }
    return manifest;
  }
  // Absent and null are caught here to give a text of their own, which leaves read_url to report a
  // wrong type or an unparsable address.
  if (json::member(body, "url") == nullptr) {
    return std::unexpected("the `url` field was not set on the updater response");
  }
  auto url = read_url(body, "url");
  if (!url) {
    return std::unexpected(url.error());
  }
  if (json::member(body, "signature") == nullptr) {
    return std::unexpected("the `signature` field was not set on the updater response");
  }
  auto signature = json::required_string(body, "signature");
  if (!signature) {
    return std::unexpected(signature.error());
  }
  manifest.flat = Download{std::move(*url), std::move(*signature)};
  return manifest;
}

// The more specific key comes first because select_download stops at the first match: linux,
// x86_64 and deb give linux-x86_64-deb, then linux-x86_64.
std::vector<std::string> platform_keys(std::string_view target, std::string_view arch,
                                       std::string_view installer_type) {
  const std::string base = std::string(target) + "-" + std::string(arch);
  if (installer_type.empty()) {
    return {base};
  }
  return {base + "-" + std::string(installer_type), base};
}

std::expected<Download, std::string> select_download(const ReleaseManifest& manifest,
                                                     const std::vector<std::string>& keys) {
  // A flat download is returned without looking at the keys, since it serves every platform.
  if (manifest.flat) {
    return *manifest.flat;
  }
  if (manifest.platforms) {
    for (const std::string& key : keys) {
      if (auto it = manifest.platforms->find(key); it != manifest.platforms->end()) {
        return it->second;
      }
    }
  }
  // Lists the keys that were tried, quoted and in order, for example ["linux-x86_64-deb",
  // "linux-x86_64"].
  std::string list = "[";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    list += (i == 0 ? "\"" : ", \"") + keys[i] + "\"";
  }
  list += "]";
  return std::unexpected("None of the fallback platforms `" + list +
                         "` were found in the response `platforms` object");
}

}  // namespace pellix::updater
