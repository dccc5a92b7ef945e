/*
 * Turns the configuration text into an AppConfig, or into one error text for the first problem
 * found. parse_app_config parses the JSON, then hands the root to read_identity and read_updater
 * and each window entry to read_window. These mostly fetch members through a Reader, which checks
 * presence and type and puts the member's path into the error, and PELLIX_TRY passes such an error
 * straight up. No partly filled configuration is returned.
 */
#include "platform/framework/config.h"

#include <nlohmann/json.hpp>

#include "platform/semver/semver.h"

namespace pellix::framework {
namespace {

using Json = nlohmann::json;

// Reads typed members and names the first one that is missing or mistyped, so
// a broken configuration fails the build with a message that points at it.
class Reader {
 public:
  // Keeps a reference to the object and not a copy, so the JSON must outlive the Reader. The where
  // text is the prefix of error paths, such as "config.windows[0]".
  Reader(const Json& object, std::string where) : m_object(object), m_where(std::move(where)) {}

  std::expected<std::string, std::string> string(std::string_view key) const {
    auto member = find(key);
    if (!member) {
      return std::unexpected(member.error());
    }
    if (!(*member)->is_string()) {
      return std::unexpected(path(key) + " must be a string");
    }
    return (*member)->get<std::string>();
  }

  // Accepts integers from 1 to 100000. The upper bound makes the final conversion to int lossless,
  // and an unsigned number too large for long long turns negative and fails the lower bound. A
  // number written as 800.0 is a float in JSON terms and is refused.
  std::expected<int, std::string> positive_int(std::string_view key) const {
    auto member = find(key);
    if (!member) {
      return std::unexpected(member.error());
    }
    if (!(*member)->is_number_integer() || (*member)->get<long long>() <= 0 ||
        (*member)->get<long long>() > 100000) {
      return std::unexpected(path(key) + " must be a positive integer");
    }
    return (*member)->get<int>();
  }

  // Only an absent member takes the fallback. One that is present with another type, null
  // included, is an error, so a mistyped setting is not silently replaced by its default.
  std::expected<bool, std::string> boolean(std::string_view key, bool fallback) const {
    auto it = m_object.find(key);
    if (it == m_object.end()) {
      return fallback;
    }
    if (!it->is_boolean()) {
      return std::unexpected(path(key) + " must be true or false");
    }
    return it->get<bool>();
  }

  // The pointer leads into the JSON document and not into the Reader, so it stays usable after a
  // temporary Reader is gone, as read_identity relies on.
  std::expected<const Json*, std::string> find(std::string_view key) const {
    auto it = m_object.find(key);
    if (it == m_object.end()) {
      return std::unexpected(path(key) + " is missing");
    }
    return &*it;
  }

  std::string path(std::string_view key) const { return m_where + "." + std::string(key); }

 private:
  const Json& m_object;
  std::string m_where;
};

// Two levels are needed because ## pastes its operands unexpanded: the outer macro expands
// __LINE__ first, which gives try_result_238 and not try_result___LINE__. Since the line number
// makes the variable unique, two PELLIX_TRY uses cannot share a line in one scope. The macro
// expands to several statements, so it also needs braces when it is the body of an if.
#define PELLIX_CONCAT_INNER(a, b) a##b
#define PELLIX_CONCAT(a, b) PELLIX_CONCAT_INNER(a, b)
// Assigns the value of an expected to target, or returns its error.
#define PELLIX_TRY(target, expr)                                          \
  auto PELLIX_CONCAT(try_result_, __LINE__) = (expr);                     \
  if (!PELLIX_CONCAT(try_result_, __LINE__)) {                            \
    return std::unexpected(PELLIX_CONCAT(try_result_, __LINE__).error()); \
  }                                                                       \
  (target) = std::move(*PELLIX_CONCAT(try_result_, __LINE__))

std::expected<Identity, std::string> read_identity(const Json& root) {
  auto member = Reader(root, "config").find("identity");
  if (!member || !(*member)->is_object()) {
    return std::unexpected("config.identity must be an object");
  }
  Reader reader(**member, "config.identity");
  Identity identity;
  PELLIX_TRY(identity.product_name, reader.string("productName"));
  PELLIX_TRY(identity.version, reader.string("version"));
  PELLIX_TRY(identity.identifier, reader.string("identifier"));
  PELLIX_TRY(identity.package_name, reader.string("packageName"));
  PELLIX_TRY(identity.description, reader.string("description"));
  // Must follow the read of version, whose text it parses. Its error quotes the version text and
  // carries no member path.
  PELLIX_TRY(identity.parsed_version, parse_semantic_version(identity.version));
  auto authors = reader.find("authors");
  if (!authors || !(*authors)->is_array()) {
    return std::unexpected("config.identity.authors must be a list of strings");
  }
  // An empty list is accepted; a single entry that is not a string fails the whole configuration.
  for (const auto& author : **authors) {
    if (!author.is_string()) {
      return std::unexpected("config.identity.authors must be a list of strings");
    }
    identity.authors.push_back(author.get<std::string>());
  }
  // The identifier names a folder and a credential service: keep it to the
  // reverse-domain form so it can never carry a path separator.
  if (identity.identifier.empty() ||
      identity.identifier.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789.-") !=
          std::string::npos ||
      identity.identifier.front() == '.' || identity.identifier.find("..") != std::string::npos) {
    // For example, "com.example.app" passes, while "Com.example" fails on the capital, ".app" on
    // its leading dot and "com..app" on the double dot.
    return std::unexpected("config.identity.identifier must be a reverse domain name");
  }
  return identity;
}

// The where text names the entry by its index, so errors can point at a window even when its label
// is the member that is wrong.
std::expected<WindowConfig, std::string> read_window(const Json& object, const std::string& where) {
  if (!object.is_object()) {
    return std::unexpected(where + " must be an object");
  }
  Reader reader(object, where);
  WindowConfig window;
  PELLIX_TRY(window.label, reader.string("label"));
  PELLIX_TRY(window.url, reader.string("url"));
  PELLIX_TRY(window.title, reader.string("title"));
  PELLIX_TRY(window.width, reader.positive_int("width"));
  PELLIX_TRY(window.height, reader.positive_int("height"));
  // The minimum size is all or nothing: giving one of the two members makes the other required.
  // With neither, both stay 0, which the size check below lets through for any width and height.
  if (object.contains("minWidth") || object.contains("minHeight")) {
    PELLIX_TRY(window.min_width, reader.positive_int("minWidth"));
    PELLIX_TRY(window.min_height, reader.positive_int("minHeight"));
  }
  PELLIX_TRY(window.create, reader.boolean("create", true));
  PELLIX_TRY(window.center, reader.boolean("center", false));
  PELLIX_TRY(window.resizable, reader.boolean("resizable", true));
  PELLIX_TRY(window.zoom_hotkeys, reader.boolean("zoomHotkeysEnabled", false));
  PELLIX_TRY(window.javascript, reader.boolean("javascriptEnabled", true));
  if (window.label.empty()) {
    return std::unexpected(where + ".label must not be empty");
  }
  // Equal sizes pass: width 800 with minWidth 800 is accepted, with minWidth 801 refused.
  if (window.min_width > window.width || window.min_height > window.height) {
    return std::unexpected(where + " is smaller than its minimum size");
  }
  return window;
}

std::expected<UpdaterSettings, std::string> read_updater(const Json& root) {
  auto plugins = root.find("plugins");
  // The order matters: contains needs an object to look in, and operator[] on a const object must
  // not be given a missing key.
  if (plugins == root.end() || !plugins->is_object() || !plugins->contains("updater") ||
      !(*plugins)["updater"].is_object()) {
    return std::unexpected("config.plugins.updater must be an object");
  }
  return UpdaterSettings{(*plugins)["updater"].dump()};
}

}  // namespace

// The application's own version is a release: no pre-release, no build
// metadata.
std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text) {
  // "1.4.2" gives 1, 4 and 2, while "1.4.2-beta" and "1.4.2+7" parse as versions but are refused
  // here.
  auto parsed = semver::parse_version(text);
  if (!parsed || !parsed->pre_release.empty() || !parsed->build.empty()) {
    return std::unexpected("invalid version `" + std::string(text) + "`");
  }
  return SemanticVersion{parsed->major, parsed->minor, parsed->patch};
}

std::expected<AppConfig, std::string> parse_app_config(std::string_view json_text) {
  // With exceptions off, a syntax error yields a discarded value, which the next check turns into
  // an ordinary error text.
  Json root = Json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  if (root.is_discarded() || !root.is_object()) {
    return std::unexpected("the configuration is not a JSON object");
  }
  AppConfig config;
  PELLIX_TRY(config.identity, read_identity(root));
  PELLIX_TRY(config.updater, read_updater(root));
  PELLIX_TRY(config.frontend_dist, Reader(root, "config").string("frontendDist"));
  auto windows = root.find("windows");
  if (windows == root.end() || !windows->is_array()) {
    return std::unexpected("config.windows must be a list");
  }
  for (std::size_t i = 0; i < windows->size(); ++i) {
    WindowConfig window;
    PELLIX_TRY(window, read_window((*windows)[i], "config.windows[" + std::to_string(i) + "]"));
    // Compares with the windows accepted so far, so of two equal labels the later one is reported.
    // An empty windows list passes.
    for (const auto& earlier : config.windows) {
      if (earlier.label == window.label) {
        return std::unexpected("config.windows declares the label `" + window.label + "` twice");
      }
    }
    config.windows.push_back(std::move(window));
  }
  return config;
}

}  // namespace pellix::framework
