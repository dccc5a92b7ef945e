// Test fixtures for the updater: throw-away folders, real minisign keys and
// signatures, and a real HTTPS server on 127.0.0.1.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/unit/temp_dir.h"

namespace pellix::updater::testing {

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);
std::string base64(std::string_view bytes);
// Runs a shell command line; returns its exit status.
int run(const std::string& command);
std::string quote(const std::string& text);

using TempDir = pellix::testing::TempDir;

bool have_minisign();

// A key pair made by the real minisign, without a password.
class MinisignKey {
 public:
  MinisignKey();
  // The configured form: Base64 of the public-key file.
  std::string pubkey() const;
  // The announced form: Base64 of the signature file for `data`.
  enum class Algorithm { prehashed, legacy };
  std::string sign(std::string_view data, const std::string& trusted_comment,
                   Algorithm algorithm = Algorithm::prehashed) const;
  const std::filesystem::path& secret_key() const { return m_secret; }

 private:
  TempDir m_dir;
  std::filesystem::path m_public;
  std::filesystem::path m_secret;
};

// A Python HTTPS server on 127.0.0.1 with a self-signed certificate for the
// given host name, answering from a route table (see https_fixture.py). It
// ends when this object goes, or by itself when the test process dies.
class HttpsServer {
 public:
  enum class Serve { whole, endless, trickle };
  struct Route {
    std::string path;
    int status = 200;
    std::string body;
    std::string location = {};  // a Location header, when not empty
    Serve serve = Serve::whole;
    long length = -1;  // the Content-Length announced; -1: the body's
  };
  explicit HttpsServer(std::vector<Route> routes, std::string certificate_host = "127.0.0.1");
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  bool started() const { return m_port != 0; }
  // Replaces what a route answers from now on (the fixture reads its bodies
  // on every request).
  void set_body(const std::string& path, std::string_view body);
  std::string url(const std::string& path) const;
  // The same routes over plain HTTP.
  std::string plain_url(const std::string& path) const;
  // One line per request: "GET /path\tAccept: ...\tUser-Agent: ...".
  std::vector<std::string> requests() const;

 private:
  TempDir m_dir;
  std::map<std::string, std::filesystem::path> m_bodies;
  pid_t m_pid = -1;
  int m_stdin = -1;
  int m_port = 0;
  int m_plain_port = 0;
};

// A loopback port on which nothing listens (bound, then closed).
int unused_port();

}  // namespace pellix::updater::testing
