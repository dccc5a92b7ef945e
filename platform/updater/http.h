// HTTP GET through libcurl, with the updater's headers and TLS settings. The
// whole body is kept in memory, allocated once when the length is announced,
// and never beyond the limit the caller sets.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

namespace pellix::updater {

struct HttpSettings {
  // TLS checks are on unless these say otherwise.
  bool accept_invalid_certs = false;
  bool accept_invalid_hostnames = false;
};

// What one transfer may take.
struct HttpLimits {
  // The largest body accepted, announced or received; larger ends the
  // transfer with an error.
  std::uint64_t max_body = 0;
  // A transfer that moves fewer than `stall_bytes` in `stall_seconds` (or
  // gets no connection in that time) has stalled and ends with an error.
  long stall_seconds = 30;
  long stall_bytes = 1;
};

// Called with each piece of the body as it arrives, in order.
using BodyObserver = std::function<void(std::span<const std::uint8_t>)>;

struct HttpResponse {
  long status = 0;
  std::string body;
};

// Transport failures (no connection, TLS refused, a stalled or oversized
// transfer, a stop requested through `stop`) are errors with the client's
// text; any HTTP status is a response. A request to an https address
// follows redirects to https addresses only; one to an http address (which
// only the insecure-transport setting allows) may be sent on to either.
std::expected<HttpResponse, std::string> http_get(const std::string& url, std::string_view accept,
                                                  const HttpSettings& settings,
                                                  const HttpLimits& limits,
                                                  std::stop_token stop = {},
                                                  const BodyObserver& observe = {});

inline constexpr std::string_view kStoppedText = "the transfer was stopped";

// "Not Found" for 404; empty for a code without a standard phrase.
std::string_view reason_phrase(long status);

// The User-Agent header: the updater component and its version.
std::string_view user_agent();

}  // namespace pellix::updater
