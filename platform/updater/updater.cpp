/*
 * Runs an update from settings to a prepared installer. build gathers the settings, the running
 * version, the platform and the temporary folder; check then walks the endpoints and may return an
 * Update, which the caller passes to download_and_prepare. Both go through get, which applies the
 * certificate options, the size limit and the stall limit. Neither changes the Updater, so the
 * Update alone links them.
 */
#include "platform/updater/updater.h"

#include <nlohmann/json.hpp>
#include <system_error>

#include "platform/system/os_error.h"
#include "platform/url/url.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace pellix::updater {
namespace {

constexpr std::string_view kAcceptJson = "application/json";
constexpr std::string_view kAcceptBinary = "application/octet-stream";

bool is_success(long status) {
  return status >= 200 && status <= 299;
}

std::expected<std::filesystem::path, std::string> executable_path() {
#ifdef _WIN32
  // Room for the longest path Windows allows, about 32,767 characters, so one call is enough.
  std::wstring buffer(32768, L'\0');
  DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  if (length == 0) {
    DWORD code = GetLastError();
    return std::unexpected(system::os_error_text(static_cast<int>(code)));
  }
  // length leaves out the terminating null; without the cut the zero padding would stay in the
  // path.
  buffer.resize(length);
  return std::filesystem::path(buffer);
#else
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    return std::unexpected(system::os_error_text(error));
  }
  return path;
#endif
}

}  // namespace

std::expected<Updater, std::string> Updater::build(std::string_view settings_json,
                                                   const ApplicationIdentity& identity) {
  auto config = read_updater_config(settings_json);
  if (!config) {
    return std::unexpected(config.error());
  }
  // read_updater_config accepts a missing or empty list, so the refusal has to come from here.
  if (config->endpoints.empty()) {
    return std::unexpected(std::string(kNoEndpointsText));
  }
  auto executable = executable_path();
  if (!executable) {
    return std::unexpected(executable.error());
  }
  if (!executable->has_parent_path()) {
    return std::unexpected("Failed to determine updater package extract path.");
  }
  auto current = parse_version(identity.version);
  if (!current) {
    return std::unexpected(current.error());
  }
  std::error_code error;
  std::filesystem::path temp_root = std::filesystem::temp_directory_path(error);
  if (error) {
    return std::unexpected(system::os_error_text(error));
  }
  UpdaterState state{identity.product_name, std::move(*current), running_platform(),
#ifdef _WIN32
                     TargetOs::kWindows,
#else
                     TargetOs::kGnuLinux,
#endif
                     std::move(temp_root)};
  return Updater(std::move(*config), std::move(state));
}

Updater::Updater(UpdaterConfig config, UpdaterState state)
    : m_config(std::move(config)), m_state(std::move(state)) {}

std::expected<HttpResponse, std::string> Updater::get(const std::string& url,
                                                      std::string_view accept,
                                                      std::uint64_t max_body, std::stop_token stop,
                                                      const BodyObserver& observe) const {
  // Certificates first, then host names: both are bools, so swapping them would still compile.
  const HttpSettings settings{m_config.dangerous_accept_invalid_certs,
                              m_config.dangerous_accept_invalid_hostnames};
  HttpLimits limits;
  limits.max_body = max_body;
  limits.stall_seconds = m_stall_seconds;
  limits.stall_bytes = kStallBytes;
  return http_get(url, accept, settings, limits, std::move(stop), observe);
}

std::expected<std::optional<Update>, std::string> Updater::check(std::stop_token stop) const {
  std::optional<std::string> remembered;
  std::optional<ReleaseManifest> manifest;
  for (const std::string& endpoint : m_config.endpoints) {
    auto parsed = url::parse(endpoint);
    if (!parsed) {
      return std::unexpected(std::string(url::to_string(parsed.error())));
    }
    auto response = get(parsed->href(), kAcceptJson, kMaxManifestBytes, stop);
    if (!response) {
      remembered = response.error();
      continue;
    }
    // 204 means no update and ends the check. It has to be tested before is_success, which it
    // would pass, only for its empty body to fail as JSON.
    if (response->status == 204) {
      return std::nullopt;
    }
    if (!is_success(response->status)) {
      continue;
    }
    nlohmann::json body;
    try {
      // A body that is not JSON ends the check at once, whereas JSON that read_manifest refuses
      // only moves on to the next endpoint.
      body = nlohmann::json::parse(response->body);
    } catch (const nlohmann::json::exception& error) {
      return std::unexpected("error decoding response body: " + std::string(error.what()));
    }
    auto read = read_manifest(body);
    if (!read) {
      remembered = read.error();
      continue;
    }
    // The first endpoint with a readable manifest decides, even if its release is then not
    // offered; later ones are not asked.
    manifest = std::move(*read);
    remembered.reset();
    break;
  }
  // A bad status is not remembered: if the first endpoint cannot be reached and the second answers
  // 404, the first one's error is returned; if both answer 404, the general text below is.
  if (remembered) {
    return std::unexpected(*remembered);
  }
  if (!manifest) {
    return std::unexpected(std::string(kNoValidReleaseText));
  }
  const Downgrades downgrades =
      m_config.allow_downgrades ? Downgrades::kAllow : Downgrades::kRefuse;
  if (!should_offer(m_state.current_version, manifest->version, downgrades)) {
    return std::nullopt;
  }
  // Looked up only after should_offer, so a release without a build for this platform is no error
  // when it would not be offered anyway.
  auto download =
      select_download(*manifest, platform_keys(m_state.platform.target, m_state.platform.arch,
                                               m_state.platform.installer_type));
  if (!download) {
    return std::unexpected(download.error());
  }
  return Update{std::move(manifest->version), std::move(*download)};
}

std::expected<PreparedInstaller, std::string> Updater::download_and_prepare(
    const Update& update, std::stop_token stop) const {
  // A prehashed release is hashed as it arrives, so verification is done
  // when the last byte is in.
  ReleaseVerifier verifier(m_config, update.download.signature, update.version);
  // Stays empty when pieces are of no use. The lambda refers to verifier, which therefore has to
  // outlive the transfer.
  BodyObserver observe;
  if (verifier.takes_pieces()) {
    observe = [&verifier](std::span<const std::uint8_t> piece) { verifier.update(piece); };
  }
  auto response = get(update.download.url, kAcceptBinary, kMaxDownloadBytes, stop, observe);
  if (!response) {
    return std::unexpected(response.error());
  }
  // Tested before the verdict, so that an error page is reported by its status and not as a bad
  // signature.
  if (!is_success(response->status)) {
    std::string text = "Download request failed with status: " + std::to_string(response->status);
    // A phrase "Not Found" gives "404 Not Found"; an empty one adds no trailing space.
    if (auto phrase = reason_phrase(response->status); !phrase.empty()) {
      text += " " + std::string(phrase);
    }
    return std::unexpected(text);
  }
  // The body is verified where it lies; only verified bytes reach the disk.
  const std::span<const std::uint8_t> bytes(
      reinterpret_cast<const std::uint8_t*>(response->body.data()), response->body.size());
  if (auto verified = verifier.finish(bytes); !verified) {
    return std::unexpected(verified.error());
  }
  auto format = detect_format(bytes, m_state.os);
  if (!format) {
    return std::unexpected(format.error());
  }
  return prepare_installer(bytes, *format, m_state.product_name, update.version.to_string(),
                           m_state.temp_root);
}

}  // namespace pellix::updater
