#include "src/server/server_store.h"

#include <nlohmann/json.hpp>
#include <system_error>

#include "platform/framework/paths.h"
#include "platform/system/environment.h"
#include "platform/system/files.h"
#include "platform/system/os_error.h"
#include "platform/text/i18n.h"
#include "platform/text/utf8.h"
#include "platform/text/white_space.h"

namespace pellix {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr std::string_view kFileName = "server.json";
constexpr std::string_view kServerUrlKey = "serverUrl";

// A settings file holds one URL of at most kMaxServerUrlBytes in a few bytes
// of JSON; anything much larger is not ours, and is neither read nor
// believed.
constexpr std::size_t kMaxFileBytes = 2 * kMaxServerUrlBytes;

// ---------------------------------------------------------------------------
// Reading a ServerConfig.

// A SAX reader for the record. The DOM parser would silently keep the last of
// two `serverUrl` members, and the record must reject that, so the members
// are seen one by one. Values under other keys are walked but not kept.
class ServerConfigReader {
 public:
  using string_t = Json::string_t;
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using binary_t = Json::binary_t;

  bool null() { return value(Kind::kNull, nullptr); }
  bool boolean(bool) { return value(Kind::kOther, nullptr); }
  bool number_integer(number_integer_t) { return value(Kind::kOther, nullptr); }
  bool number_unsigned(number_unsigned_t) { return value(Kind::kOther, nullptr); }
  bool number_float(number_float_t, const string_t&) { return value(Kind::kOther, nullptr); }
  bool string(string_t& text) { return value(Kind::kString, &text); }
  bool binary(binary_t&) { return value(Kind::kOther, nullptr); }

  bool start_object(std::size_t) { return open(Shape::kObject); }
  bool start_array(std::size_t) { return open(Shape::kArray); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& name) {
    if (m_depth == 1 && m_shape == Shape::kObject && name == kServerUrlKey) {
      if (m_seen_url) {
        return false;
      }
      m_seen_url = true;
      m_next_is_url = true;
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

  // Valid only when parsing succeeded.
  std::optional<std::string> take_url() { return std::move(m_url); }

 private:
  enum class Kind { kNull, kString, kOther };
  enum class Shape { kNone, kObject, kArray };

  // Called for every value, before its depth is entered.
  bool value(Kind kind, string_t* text) {
    if (m_depth == 0) {
      // Only an object or an array can hold the record; open() handles those.
      return false;
    }
    if (m_depth != 1) {
      return true;
    }
    bool is_url = false;
    if (m_shape == Shape::kObject) {
      is_url = std::exchange(m_next_is_url, false);
    } else if (m_shape == Shape::kArray) {
      is_url = true;
      if (++m_array_elements > 1) {
        return false;
      }
    }
    if (!is_url) {
      return true;
    }
    switch (kind) {
      case Kind::kString:
        m_url = std::move(*text);
        return true;
      case Kind::kNull:
        m_url.reset();
        return true;
      case Kind::kOther:
        return false;
    }
    return false;
  }

  bool open(Shape shape) {
    if (m_depth == 0) {
      m_shape = shape;
    } else if (!value(Kind::kOther, nullptr)) {
      return false;
    }
    ++m_depth;
    return true;
  }

  bool close() {
    --m_depth;
    if (m_depth == 0 && m_shape == Shape::kArray && m_array_elements != 1) {
      return false;
    }
    return true;
  }

  std::size_t m_depth = 0;
  Shape m_shape = Shape::kNone;
  bool m_seen_url = false;
  bool m_next_is_url = false;
  std::size_t m_array_elements = 0;
  std::optional<std::string> m_url;
};

struct ServerConfig {
  std::optional<std::string> server_url;
};

std::optional<ServerConfig> read_server_config(std::string_view text) {
  // The JSON reader would skip a byte-order mark, and it takes a NUL byte for
  // the end of the input, which would hide whatever follows. Neither can
  // appear in valid JSON text.
  if (text.starts_with("\xEF\xBB\xBF") || text.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  ServerConfigReader reader;
  bool ok = false;
  try {
    ok = Json::sax_parse(text.begin(), text.end(), &reader, Json::input_format_t::json,
                         /*strict=*/true, /*ignore_comments=*/false);
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok) {
    return std::nullopt;
  }
  return ServerConfig{reader.take_url()};
}

std::optional<std::string> non_blank(std::string_view text) {
  std::string_view trimmed = text::trim_white_space(text);
  if (trimmed.empty()) {
    return std::nullopt;
  }
  return std::string(trimmed);
}

}  // namespace

std::string server_url_too_long_text() {
  return text::fill(_("Server URL is too long: at most {0} bytes (2 MiB) are accepted"),
                    {std::to_string(kMaxServerUrlBytes)});
}

std::expected<fs::path, std::string> server_config_path(std::string_view identifier) {
  auto folder = framework::app_config_dir(identifier);
  if (!folder) {
    return std::unexpected(std::move(folder.error()));
  }
  return *folder / kFileName;
}

std::optional<std::string> resolve_server_url(std::string_view identifier) {
  if (auto value = system::environment_variable(kServerUrlVariable)) {
    if (auto url = non_blank(*value)) {
      return url;
    }
  }
  auto path = server_config_path(identifier);
  if (!path) {
    return std::nullopt;
  }
  auto text = system::read_regular_file(*path, kMaxFileBytes);
  if (!text || !text::is_valid_utf8(*text)) {
    return std::nullopt;
  }
  auto config = read_server_config(*text);
  if (!config || !config->server_url) {
    return std::nullopt;
  }
  return non_blank(*config->server_url);
}

std::expected<void, std::string> save_server_config(std::string_view identifier,
                                                    std::string_view url) {
  if (url.size() > kMaxServerUrlBytes) {
    return std::unexpected(server_url_too_long_text());
  }
  auto path = server_config_path(identifier);
  if (!path) {
    return std::unexpected(std::move(path.error()));
  }
  fs::path folder = path->parent_path();
  if (!folder.empty()) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
      return std::unexpected(system::os_error_text(ec));
    }
  }

  // Normalised URLs are ASCII; replacing ill-formed UTF-8 only keeps the
  // writer from throwing on text that did not come that way.
  Json record = Json::object();
  record[std::string(kServerUrlKey)] = std::string(url);
  std::string bytes = record.dump(2, ' ', false, Json::error_handler_t::replace);

  return system::replace_file(*path, bytes);
}

}  // namespace pellix
