// HTTP GET through libcurl, with the updater's headers and TLS settings. The
// whole body is kept in memory, allocated once when the length is announced.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace pellix::updater {

struct HttpSettings {
  // TLS checks are on unless these say otherwise.
  bool accept_invalid_certs = false;
  bool accept_invalid_hostnames = false;
};

struct HttpResponse {
  long status = 0;
  std::string body;
};

// Transport failures (no connection, TLS refused, ...) are errors with the
// client's text; any HTTP status is a response.
std::expected<HttpResponse, std::string> http_get(const std::string& url, std::string_view accept,
                                                  const HttpSettings& settings);

// "Not Found" for 404; empty for a code without a standard phrase.
std::string_view reason_phrase(long status);

// The User-Agent header: the updater component and its version.
std::string_view user_agent();

}  // namespace pellix::updater
