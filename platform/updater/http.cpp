/*
 * Performs one blocking HTTP GET per call on a fresh libcurl handle and collects the body in
 * memory. `http_get` sets the options and runs the transfer; meanwhile libcurl calls `on_body` for
 * arriving data and `on_progress` for stop requests, both working on the `Transfer` that lives on
 * the caller's stack. A callback can only end a transfer by its return value, so `http_get`
 * afterwards combines libcurl's result code with the flags in `Transfer` to choose the error text.
 */
#include "platform/updater/http.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <mutex>

namespace pellix::updater {
namespace {

// Runs libcurl's global setup once per process; threads that arrive during the first call wait for
// it to finish. A failed setup ends the process, so callers have no error to handle.
void ensure_curl() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      std::abort();
    }
  });
}

// State of one transfer, shared between `http_get` and the callbacks through a raw pointer. It
// must stay at the same address until `curl_easy_perform` returns.
struct Transfer {
  CURL* handle = nullptr;
  std::string body;
  // Set on the first piece of the body, so the announced length is looked up once only.
  bool reserved = false;
  std::uint64_t max_body = 0;
  // Tells a body over the limit from other write failures, which libcurl reports with the same
  // code.
  bool too_large = false;
  std::stop_token stop;
  const BodyObserver* observe = nullptr;
};

// Returns `length` to go on; `CURL_WRITEFUNC_ERROR` makes libcurl end the transfer. Allocation
// failures are caught here because an exception must not pass through libcurl's C code.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (!transfer->reserved) {
    // One allocation for the whole body when its length is announced, so a
    // large download is never copied while it grows; a length above the
    // limit ends the transfer before anything is kept.
    transfer->reserved = true;
    // Stays at or below zero when the server announces no length; the body then grows as it
    // arrives.
    curl_off_t announced = -1;
    if (curl_easy_getinfo(transfer->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) ==
            CURLE_OK &&
        announced > 0) {
      if (static_cast<std::uint64_t>(announced) > transfer->max_body) {
        transfer->too_large = true;
        return CURL_WRITEFUNC_ERROR;
      }
      try {
        transfer->body.reserve(static_cast<std::size_t>(announced));
      } catch (const std::bad_alloc&) {
        return CURL_WRITEFUNC_ERROR;
      }
    }
  }
  // A body without an announced length (or longer than announced) is cut
  // off at the limit.
  if (length > transfer->max_body - transfer->body.size()) {
    transfer->too_large = true;
    return CURL_WRITEFUNC_ERROR;
  }
  try {
    transfer->body.append(data, length);
  } catch (const std::bad_alloc&) {
    return CURL_WRITEFUNC_ERROR;
  }
  // The observer sees only bytes already kept, whatever the HTTP status. It may have seen part of
  // a body that `http_get` then drops because the transfer failed. The span is valid only during
  // the call.
  if (transfer->observe != nullptr && *transfer->observe) {
    (*transfer->observe)({reinterpret_cast<const std::uint8_t*>(data), length});
  }
  return length;
}

// libcurl calls this at least once a second, also while nothing arrives.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* transfer = static_cast<const Transfer*>(user);
  // A nonzero value makes `curl_easy_perform` return `CURLE_ABORTED_BY_CALLBACK`. A default
  // `stop_token` never requests a stop.
  return transfer->stop.stop_requested() ? 1 : 0;
}

// Whole mebibytes are shortened and anything else stays exact: 209715200 gives "200 MiB", 1500
// gives "1500 bytes".
std::string limit_text(std::uint64_t bytes) {
  if (bytes % (1024u * 1024u) == 0) {
    return std::to_string(bytes / (1024u * 1024u)) + " MiB";
  }
  return std::to_string(bytes) + " bytes";
}

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

std::string_view user_agent() {
  return "pellix-desktop-updater/" PELLIX_UPDATER_VERSION;
}

// Blocks the calling thread until the transfer ends. `observe` is held by address and runs on this
// same thread.
std::expected<HttpResponse, std::string> http_get(const std::string& url, std::string_view accept,
                                                  const HttpSettings& settings,
                                                  const HttpLimits& limits, std::stop_token stop,
                                                  const BodyObserver& observe) {
  ensure_curl();
  std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  if (!handle) {
    return std::unexpected("failed to create the HTTP client");
  }
  CURL* curl = handle.get();
  Transfer transfer;
  transfer.handle = curl;
  transfer.max_body = limits.max_body;
  transfer.stop = std::move(stop);
  transfer.observe = &observe;
  char error[CURL_ERROR_SIZE] = {};
  const std::string accept_header = "Accept: " + std::string(accept);
  // libcurl doesn't copy the list, so it has to outlive the transfer.
  std::unique_ptr<curl_slist, SlistDeleter> headers(
      curl_slist_append(nullptr, accept_header.c_str()));
  const std::string agent(user_agent());

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // worker threads: no SIGALRM for DNS
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  // Only the web's own protocols. A request that began on https stays on
  // it: a redirect to plain http would hand the manifest, and with it the
  // choice of download, to anyone on the path.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // The scheme is compared without regard to case, so "HTTPS:" also counts as secure.
  const bool secure = url.size() >= 6 && curl_strnequal(url.c_str(), "https:", 6) != 0;
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
  // Lets libcurl refuse an announced size by itself; `on_body` still covers bodies whose length
  // isn't known beforehand.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_body));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, limits.stall_seconds);
  // These two options work as a pair. No limit is set on the total time, so a large download may
  // take long as long as data keeps moving.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, limits.stall_seconds);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, limits.stall_bytes);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, settings.accept_invalid_certs ? 0L : 1L);
  // 2 makes libcurl require that the certificate matches the host name. This is separate from the
  // check of the certificate chain above, so either can be switched off alone.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, settings.accept_invalid_hostnames ? 0L : 2L);

  CURLcode result = curl_easy_perform(curl);
  if (result != CURLE_OK) {
    std::string text;
    if (result == CURLE_ABORTED_BY_CALLBACK) {
      text = kStoppedText;
    } else if (transfer.too_large || result == CURLE_FILESIZE_EXCEEDED) {
      text = "the response is larger than the " + limit_text(limits.max_body) + " allowed";
    } else if (result == CURLE_OPERATION_TIMEDOUT) {
      text = "the transfer stalled: less than " + std::to_string(limits.stall_bytes) +
             " byte(s) in " + std::to_string(limits.stall_seconds) + " s";
    } else {
      // The buffer holds the more detailed message but may be left empty, in which case the
      // general text for the code is used.
      text = error[0] != '\0' ? std::string(error) : curl_easy_strerror(result);
    }
    return std::unexpected("error sending request for url (" + url + "): " + text);
  }
  HttpResponse response;
  // Reached for any HTTP status, 404 and 500 included; callers must check `status` themselves.
  // After redirects it is the status of the last response.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  response.body = std::move(transfer.body);
  return response;
}

// The views point to string literals and so stay valid for the whole run.
std::string_view reason_phrase(long status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 103:
      return "Early Hints";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    // Unlisted codes such as 306 end up here, so a caller that builds a message must cope with an
    // empty phrase.
    default:
      return "";
  }
}

}  // namespace pellix::updater
