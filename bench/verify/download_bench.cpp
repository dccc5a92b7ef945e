// The updater's download of a large release.
//
//   download_bench URL
//     downloads URL into memory as the updater does; prints the body size
//     and the process's peak resident memory.
#include <sys/resource.h>

#include <cstdio>

#include "platform/updater/http.h"
#include "platform/updater/updater.h"

int main(int argc, char** argv) {
  using namespace pellix::updater;
  if (argc != 2) {
    std::fprintf(stderr, "usage: download_bench URL\n");
    return 2;
  }
  HttpLimits limits;
  limits.max_body = kMaxDownloadBytes;
  auto response = http_get(argv[1], "application/octet-stream", HttpSettings{}, limits);
  if (!response) {
    std::fprintf(stderr, "%s\n", response.error().c_str());
    return 1;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("bytes=%zu peak_rss_kib=%ld\n", response->body.size(), usage.ru_maxrss);
  return 0;
}
