// The updater's verification of large releases. It links the verification
// alone, as minisign links libsodium alone, so that a whole run of each
// compares verification and not the loading of a network stack.
//
//   verify_bench verify FILE PUBKEY_BASE64 SIGNATURE_FILE
//     verifies FILE as the updater verifies a release: a prehashed
//     signature hashes the file piece by piece as it is read; a legacy one
//     needs the whole file, which is mapped rather than copied. Prints the
//     seconds for opening (mapping) and for verifying, reading included.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/updater/release_verifier.h"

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

// The pieces the file is read in: large enough that the system calls cost
// nothing beside the hash, small enough to stay in the cache.
constexpr std::size_t kPiece = 64 * 1024;

}  // namespace

int main(int argc, char** argv) {
  using namespace pellix::updater;
  if (argc == 5 && std::string(argv[1]) == "verify") {
    std::string signature = read_all(argv[4]);
    while (!signature.empty() && (signature.back() == '\n' || signature.back() == '\r')) {
      signature.pop_back();
    }
    UpdaterConfig config;
    config.pubkey = argv[3];
    auto start = std::chrono::steady_clock::now();
    const int fd = open(argv[2], O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0) {
      std::perror(argv[2]);
      return 1;
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    ReleaseVerifier verifier(config, signature, Version{});
    double read = 0;
    std::expected<void, std::string> verified;
    if (verifier.takes_pieces()) {
      read = seconds_since(start);
      start = std::chrono::steady_clock::now();
      std::vector<std::uint8_t> piece(kPiece);
      for (;;) {
        const ssize_t got = ::read(fd, piece.data(), piece.size());
        if (got < 0) {
          std::perror(argv[2]);
          return 1;
        }
        if (got == 0) {
          break;
        }
        verifier.update({piece.data(), static_cast<std::size_t>(got)});
      }
      verified = verifier.finish({});
    } else {
      void* mapped = size > 0 ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : nullptr;
      if (size > 0 && mapped == MAP_FAILED) {
        std::perror(argv[2]);
        return 1;
      }
      madvise(mapped, size, MADV_SEQUENTIAL);
      read = seconds_since(start);
      start = std::chrono::steady_clock::now();
      verified = verifier.finish({static_cast<const std::uint8_t*>(mapped), size});
      if (mapped != nullptr) {
        munmap(mapped, size);
      }
    }
    const double verify = seconds_since(start);
    close(fd);
    if (!verified) {
      std::fprintf(stderr, "verification failed: %s\n", verified.error().c_str());
      return 1;
    }
    std::printf("bytes=%zu read_s=%.4f verify_s=%.4f\n", size, read, verify);
    return 0;
  }
  std::fprintf(stderr, "usage: verify_bench verify FILE PUBKEY SIGFILE\n");
  return 2;
}
