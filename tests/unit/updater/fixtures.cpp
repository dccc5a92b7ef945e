/*
 * Builds what the updater tests need from outside programs: minisign makes keys and signatures,
 * openssl a certificate, Python runs the web server. Command lines are put together from quoted
 * parts and go through one shell helper, and results come back as files in temporary folders. The
 * server is a child process joined to the test by two pipes: one brings back its port numbers, the
 * other stays open for as long as the child should live. Routes, bodies and the request log pass
 * through a shared folder, so a test can change a body while the server runs.
 */
#include "tests/unit/updater/fixtures.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

namespace pellix::updater::testing {

// A file that cannot be opened reads as an empty string, not as an error; requests() relies on
// this before a log exists.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces an existing file and creates no parent folders. Binary mode keeps the bytes exactly as
// given.
void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Turns three bytes into four characters. "Ma" fills the group as 0x4D6100, giving the indexes 19,
// 22 and 4, then one "=" for the absent third byte: "TWE=".
std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // The cast to an unsigned byte keeps values from 0x80 up from spreading sign bits over the
    // rest of the group.
    std::uint32_t group = static_cast<std::uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size())
      group |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size())
      group |= static_cast<std::uint8_t>(bytes[i + 2]);
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(group >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[group & 63] : '=';
  }
  return out;
}

int run(const std::string& command) {
  int status = std::system(command.c_str());
  // A command ended by a signal has no exit status and yields -1, so comparing with 0 covers both
  // kinds of failure.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Makes one shell word of any text. Nothing can be escaped inside single quotes, so a quote closes
// the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// An empty path counts as no minisign, and so does one containing NOTFOUND, the mark CMake leaves
// when a search fails.
bool have_minisign() {
  return std::string_view(PELLIX_MINISIGN).size() > 0 &&
         std::string_view(PELLIX_MINISIGN).find("NOTFOUND") == std::string_view::npos;
}

MinisignKey::MinisignKey()
    : m_public(m_dir.path() / "key.pub"), m_secret(m_dir.path() / "key.sec") {
  // -W makes a key without a password, so neither this command nor a later signing waits at a
  // prompt.
  const std::string command = quote(PELLIX_MINISIGN) + " -G -W -p " + quote(m_public) + " -s " +
                              quote(m_secret) + " >/dev/null";
  if (run(command) != 0) {
    throw std::runtime_error("minisign -G failed");
  }
}

std::string MinisignKey::pubkey() const {
  return base64(read_file(m_public));
}

std::string MinisignKey::sign(std::string_view data, const std::string& trusted_comment,
                              Algorithm algorithm) const {
  // Each call works in its own folder, so one signature never overwrites another.
  TempDir work;
  const auto file = work.path() / "release.bin";
  const auto signature = work.path() / "release.minisig";
  write_file(file, data);
  std::string command = quote(PELLIX_MINISIGN) + " -S -s " + quote(m_secret) + " -m " +
                        quote(file) + " -x " + quote(signature) + " -t " + quote(trusted_comment);
  // Without -l minisign signs a hash of the file; with it, the file's bytes themselves.
  if (algorithm == Algorithm::legacy) {
    command += " -l";
  }
  if (run(command + " >/dev/null") != 0) {
    throw std::runtime_error("minisign -S failed");
  }
  return base64(read_file(signature));
}

// Each early return leaves m_port at 0, so a caller must ask started() before using a URL.
HttpsServer::HttpsServer(std::vector<Route> routes, std::string certificate_host) {
  nlohmann::json table = nlohmann::json::object();
  for (const Route& route : routes) {
    // Numbering by table size gives each route its own file as long as the paths differ.
    const auto body_file = m_dir.path() / ("body" + std::to_string(table.size()));
    write_file(body_file, route.body);
    m_bodies[route.path] = body_file;
    nlohmann::json entry = {{"status", route.status}, {"body", body_file.string()}};
    if (!route.location.empty()) {
      entry["location"] = route.location;
    }
    if (route.serve != Serve::whole) {
      entry["serve"] = route.serve == Serve::endless ? "endless" : "trickle";
    }
    if (route.length >= 0) {
      entry["length"] = route.length;
    }
    table[route.path] = entry;
  }
  write_file(m_dir.path() / "routes.json", table.dump());
  const std::string san = certificate_host.find_first_not_of("0123456789.") == std::string::npos
                              ? "IP:" + certificate_host
                              : "DNS:" + certificate_host;
  const std::string openssl = quote(PELLIX_OPENSSL) +
                              " req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 "
                              "-nodes -days 2 -subj " +
                              quote("/CN=" + certificate_host) + " -addext " +
                              quote("subjectAltName=" + san) + " -keyout " +
                              quote(m_dir.path() / "key.pem") + " -out " +
                              quote(m_dir.path() / "cert.pem") + " 2>/dev/null";
  if (run(openssl) != 0) {
    return;
  }
  int to_child[2];
  int from_child[2];
  if (pipe(to_child) != 0 || pipe(from_child) != 0) {
    return;
  }
  m_pid = fork();
  if (m_pid == 0) {
    dup2(to_child[0], 0);
    dup2(from_child[1], 1);
    // The child must not hold the writing end of its own input, or it would never see that input
    // end.
    close(to_child[1]);
    close(from_child[0]);
    const std::string dir = m_dir.path().string();
    execl(PELLIX_TEST_PYTHON, PELLIX_TEST_PYTHON, PELLIX_HTTPS_FIXTURE, dir.c_str(),
          static_cast<char*>(nullptr));
    // Reached only when Python cannot be started. _exit skips the exit handlers and buffered
    // output copied from the test process.
    _exit(127);
  }
  // With the parent's copy of the writing end closed, the read below ends even when the child dies
  // without printing a line; both ports then stay 0.
  close(to_child[0]);
  close(from_child[1]);
  m_stdin = to_child[1];
  // The fixture prints its ports once it listens.
  std::string line;
  char c = 0;
  while (read(from_child[0], &c, 1) == 1 && c != '\n') {
    line += c;
  }
  close(from_child[0]);
  std::istringstream ports(line);
  ports >> m_port >> m_plain_port;
}

HttpsServer::~HttpsServer() {
  // The input must close before the wait, since the child runs until then and waitpid would block.
  if (m_stdin >= 0) {
    close(m_stdin);  // the fixture ends when its input closes
  }
  if (m_pid > 0) {
    int status = 0;
    waitpid(m_pid, &status, 0);
  }
}

// The path must be one of the constructor's routes; at() throws for others.
void HttpsServer::set_body(const std::string& path, std::string_view body) {
  // Written aside and renamed, so a request never reads half a body.
  const auto next = m_bodies.at(path).string() + ".next";
  write_file(next, body);
  std::filesystem::rename(next, m_bodies.at(path));
}

std::string HttpsServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(m_port) + path;
}

std::string HttpsServer::plain_url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(m_plain_port) + path;
}

std::vector<std::string> HttpsServer::requests() const {
  std::vector<std::string> out;
  std::istringstream in(read_file(m_dir.path() / "requests.log"));
  for (std::string line; std::getline(in, line);) {
    out.push_back(line);
  }
  return out;
}

int unused_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The address still has port 0, so the system picks a free port and getsockname tells which.
  // Nothing holds the port after the close.
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

}  // namespace pellix::updater::testing
