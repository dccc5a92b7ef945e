// The updater's verification and download on large releases.
//
//   verify_bench verify FILE PUBKEY_BASE64 SIGNATURE_FILE
//     reads FILE into memory and verifies it as the updater does; prints
//     the seconds for reading and for verifying.
//   verify_bench download URL
//     downloads URL into memory as the updater does; prints the body size
//     and the process's peak resident memory.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/updater/http.h"
#include "platform/updater/updater.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string read_all(const char* path) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(0, std::ios::end);
  std::string out(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(out.data(), static_cast<std::streamsize>(out.size()));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace pellix::updater;
  if (argc == 5 && std::string(argv[1]) == "verify") {
    auto start = std::chrono::steady_clock::now();
    const std::string data = read_all(argv[2]);
    const double read = seconds_since(start);
    std::string signature = read_all(argv[4]);
    while (!signature.empty() && (signature.back() == '\n' || signature.back() == '\r')) {
      signature.pop_back();
    }
    UpdaterConfig config;
    config.pubkey = argv[3];
    start = std::chrono::steady_clock::now();
    auto verified =
        verify_release({reinterpret_cast<const std::uint8_t*>(data.data()), data.size()}, config,
                       signature, Version{});
    const double verify = seconds_since(start);
    if (!verified) {
      std::fprintf(stderr, "verification failed: %s\n", verified.error().c_str());
      return 1;
    }
    std::printf("bytes=%zu read_s=%.4f verify_s=%.4f\n", data.size(), read, verify);
    return 0;
  }
  if (argc == 3 && std::string(argv[1]) == "download") {
    HttpLimits limits;
    limits.max_body = kMaxDownloadBytes;
    auto response = http_get(argv[2], "application/octet-stream", HttpSettings{}, limits);
    if (!response) {
      std::fprintf(stderr, "%s\n", response.error().c_str());
      return 1;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("bytes=%zu peak_rss_kib=%ld\n", response->body.size(), usage.ru_maxrss);
    return 0;
  }
  std::fprintf(stderr, "usage: verify_bench verify FILE PUBKEY SIGFILE | download URL\n");
  return 2;
}
