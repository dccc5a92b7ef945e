// The updater against a real HTTPS server on 127.0.0.1 with a certificate
// made by the test, and releases signed by the real minisign: TLS checks,
// the endpoint rules, the download, verification, and what reaches the disk.
#include "platform/updater/updater.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/updater/base64.h"
#include "tests/unit/updater/loopback_updater_fixture.h"

namespace pellix::updater {
namespace {

using nlohmann::json;
using testing::HttpsServer;
using testing::MinisignKey;
using testing::v;
using Route = HttpsServer::Route;
using UpdaterTest = testing::LoopbackUpdaterTest;

TEST_F(UpdaterTest, ChecksCertificatesAndHostNamesUnlessToldNotTo) {
  for (const std::string host : {"127.0.0.1", "updates.other.example"}) {
    HttpsServer server({{"/latest.json", 200, manifest("0.2.0")}}, host);
    ASSERT_TRUE(server.started());
    UpdaterConfig config = config_for({server.url("/latest.json")});
    struct Case {
      bool invalid_certs;
      bool invalid_hostnames;
      bool passes;
      std::string error_part;
    };
    const bool own_name = host == "127.0.0.1";
    const Case cases[] = {
        {false, false, false, "SSL certificate problem: self-signed certificate"},
        {false, true, false, "SSL certificate problem: self-signed certificate"},
        {true, false, own_name, "no alternative certificate subject name matches target host name"},
        {true, true, true, ""},
    };
    for (const auto& c : cases) {
      // Both settings are written each time, because `config` is shared and would otherwise carry
      // over the previous case's values.
      config.dangerous_accept_invalid_certs = c.invalid_certs;
      config.dangerous_accept_invalid_hostnames = c.invalid_hostnames;
      auto result = updater(config).check();
      const std::string label = host + " certs=" + std::to_string(c.invalid_certs) +
                                " hostnames=" + std::to_string(c.invalid_hostnames);
      if (c.passes) {
        ASSERT_TRUE(result.has_value()) << label << ": " << result.error();
        ASSERT_TRUE(result->has_value()) << label;
        EXPECT_EQ((*result)->version, v("0.2.0"));
      } else {
        ASSERT_FALSE(result.has_value()) << label;
        EXPECT_TRUE(result.error().starts_with("error sending request for url (" +
                                               server.url("/latest.json") + "): "))
            << result.error();
        // Only a part is compared, as the rest of the text comes from the TLS library.
        EXPECT_NE(result.error().find(c.error_part), std::string::npos) << result.error();
      }
    }
  }
}

TEST_F(UpdaterTest, EndpointsInOrderByTheChannelRules) {
  const std::string newer = manifest("0.2.0");
  // The path /missing used below has no route here, so it stands for an endpoint that does not
  // have the file.
  HttpsServer server(
      {{"/no-content", 204, ""},
       {"/newer", 200, newer},
       {"/same-with-v", 200, manifest("v0.1.0")},
       {"/older", 200, manifest("0.0.9")},
       {"/no-version", 200, R"({"url": "https://x.example/p", "signature": "s"})"},
       {"/no-url", 200, R"({"version": "0.2.0"})"},
       {"/html", 200, "<html>not json</html>"},
       {"/error", 500, "{}"},
       {"/other-platform", 200,
        json{{"version", "0.2.0"},
             {"platforms",
              {{"windows-x86_64", {{"url", "https://x.example/"}, {"signature", "s"}}}}}}
            .dump()}});
  ASSERT_TRUE(server.started());
  // Nothing listens on this port, so the connection itself fails. The address is kept because the
  // expected error quotes it.
  const std::string unreachable =
      "https://127.0.0.1:" + std::to_string(testing::unused_port()) + "/latest.json";
  const std::string no_valid = "Could not fetch a valid release JSON from the remote";
  struct Case {
    std::vector<std::string> paths;  // "!" is the unreachable endpoint
    std::string result;              // "update", "none", or the error (a prefix for "~...")
    std::vector<std::string> asked;
  };
  // A 204 or a usable manifest ends the search, and so does a body that is not JSON. A failed
  // connection, an error status or an incomplete manifest moves on to the next endpoint. If none
  // is left, the last specific error is reported: /no-version followed by /missing still gives the
  // missing field, because a bad status leaves no error of its own. With bad statuses alone, the
  // general text appears.
  const Case cases[] = {
      {{"/no-content", "/newer"}, "none", {"/no-content"}},
      {{"/newer", "/no-content"}, "update", {"/newer"}},
      {{"/missing", "/newer"}, "update", {"/missing", "/newer"}},
      {{"/error", "/missing"}, no_valid, {"/error", "/missing"}},
      {{"/no-version", "/newer"}, "update", {"/no-version", "/newer"}},
      {{"/no-version", "/missing"}, "missing field `version`", {"/no-version", "/missing"}},
      {{"/no-version", "/no-url"},
       "the `url` field was not set on the updater response",
       {"/no-version", "/no-url"}},
      {{"/html", "/newer"}, "~error decoding response body: ", {"/html"}},
      {{"!", "/missing"}, "~error sending request for url (" + unreachable + "): ", {"/missing"}},
      {{"!", "/newer"}, "update", {"/newer"}},
      {{"/same-with-v"}, "none", {"/same-with-v"}},
      {{"/older"}, "none", {"/older"}},
      {{"/other-platform"},
       "None of the fallback platforms `[\"linux-x86_64-deb\", \"linux-x86_64\"]` were found in "
       "the response `platforms` object",
       {"/other-platform"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> endpoints;
    std::string label;
    for (const auto& path : c.paths) {
      endpoints.push_back(path == "!" ? unreachable : server.url(path));
      label += path + " ";
    }
    // Earlier cases have left their requests in the shared server; those from this index on belong
    // to this case.
    const std::size_t before = server.requests().size();
    auto result = updater(config_for(endpoints)).check();
    if (c.result == "update" || c.result == "none") {
      ASSERT_TRUE(result.has_value()) << label << result.error();
      // "none" is a success without an update, which is not the same as an error.
      EXPECT_EQ(result->has_value(), c.result == "update") << label;
    } else {
      ASSERT_FALSE(result.has_value()) << label;
      // The "~" marks a prefix and is cut off before the comparison, since the end of such a
      // message depends on the library that failed.
      if (c.result.starts_with("~")) {
        EXPECT_TRUE(result.error().starts_with(c.result.substr(1))) << label << result.error();
      } else {
        EXPECT_EQ(result.error(), c.result) << label;
      }
    }
    std::vector<std::string> asked;
    auto requests = server.requests();
    for (std::size_t i = before; i < requests.size(); ++i) {
      // A recorded request reads "GET /newer", a tab, then the headers. Skipping the four
      // characters of "GET " and stopping at the tab at index 10 leaves the six of "/newer".
      asked.push_back(requests[i].substr(4, requests[i].find('\t') - 4));
    }
    // The list proves order and restraint: an endpoint after the deciding one must not be asked at
    // all.
    EXPECT_EQ(asked, c.asked) << label;
  }
}

TEST_F(UpdaterTest, DowngradesOnlyWhenAllowed) {
  HttpsServer server({{"/older", 200, manifest("0.1.0")}});
  ASSERT_TRUE(server.started());
  UpdaterConfig config = config_for({server.url("/older")});
  auto refused = updater(config, "0.2.0").check();
  ASSERT_TRUE(refused.has_value()) << refused.error();
  // An older release is no error, only no offer.
  EXPECT_FALSE(refused->has_value());
  config.allow_downgrades = true;
  // A new updater is built from the changed configuration; the offer is otherwise the same 0.1.0
  // against an installed 0.2.0.
  auto allowed = updater(config, "0.2.0").check();
  ASSERT_TRUE(allowed.has_value()) << allowed.error();
  ASSERT_TRUE(allowed->has_value());
  EXPECT_EQ((*allowed)->version, v("0.1.0"));
}

// Tests here hand an Update straight to download_and_prepare, so no manifest is read and the
// signature, the served bytes and the announced version can be chosen independently.
class DownloadTest : public UpdaterTest {
 protected:
  // 24 bytes of package header followed by 100000 of filler, enough to alter a byte without
  // touching the header.
  const std::string package = "!<arch>\ndebian-binary   " + std::string(100000, 'p');

  // Serves the package and a manifest whose signature is `signature`, and
  // runs check then download_and_prepare.
  std::expected<PreparedInstaller, std::string> install(
      const std::string& signature, const std::string& served = "",
      const std::string& version = "0.2.0", int download_status = 200,
      std::function<void(UpdaterConfig&)> adjust = {}) {
    // The manifest names the download by its loopback URL, known once the
    // server runs, so a first server only reserves the routes' shape.
    server.emplace(
        std::vector<Route>{{"/release.deb", download_status, served.empty() ? package : served}});
    // Returned as an error because gtest's ASSERT macros work only in functions that return void.
    // The callers then fail on it like on any other error.
    if (!server->started()) {
      return std::unexpected(std::string("server did not start"));
    }
    UpdaterConfig config = config_for({"https://unused.invalid/"});
    // An empty std::function tests false, and calling one would throw.
    if (adjust) {
      adjust(config);
    }
    // `version` is what the endpoint would have announced; the signature may carry another one in
    // its trusted comment.
    Update update{v(version), Download{server->url("/release.deb"), signature}};
    return updater(config).download_and_prepare(update);
  }

  // A member, so that a test can still read the requests after install() returns. Each install()
  // replaces the server, and the request list starts anew with it.
  std::optional<HttpsServer> server;
};

TEST_F(DownloadTest, AVerifiedPackageReachesTheTemporaryFolder) {
  for (auto algorithm : {MinisignKey::Algorithm::prehashed, MinisignKey::Algorithm::legacy}) {
    // The version is one of several tab-separated fields in the trusted comment and must be found
    // behind the timestamp.
    auto prepared = install(key->sign(package, "timestamp:1\tversion:0.2.0", algorithm));
    ASSERT_TRUE(prepared.has_value()) << prepared.error();
    EXPECT_EQ(prepared->format, InstallerFormat::kDeb);
    // The installer gets a folder of its own directly below the temporary root.
    EXPECT_EQ(prepared->folder.parent_path(), temp.path());
    EXPECT_EQ(prepared->installer.filename(), "Pellix-0.2.0-installer.deb");
    EXPECT_EQ(testing::read_file(prepared->installer), package);
    auto requests = server->requests();
    // Exactly one, because install() made a fresh server for this round.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], "GET /release.deb\tAccept: application/octet-stream\tUser-Agent: " +
                               std::string(user_agent()));
    // The prepared folder outlives the call, as the installer is still needed then, so the test
    // removes it itself.
    std::filesystem::remove_all(prepared->folder);
  }
  EXPECT_TRUE(user_agent().starts_with("pellix-desktop-updater/"));
}

TEST_F(DownloadTest, NothingUnverifiedReachesTheDisk) {
  MinisignKey other;
  std::string flipped = package;
  // A 'p' becomes a 'P' far behind the header. The data still looks like a package, so only the
  // signature can reveal the change.
  flipped[5000] ^= 0x20;
  // The trusted comment edited after signing: the global signature breaks.
  auto edit_comment = [&](const std::string& signature) {
    // The signature travels as base64 of the whole minisign file, so it is decoded, edited and
    // encoded again.
    auto decoded = base64_decode(signature).value();
    std::string file(decoded.begin(), decoded.end());
    const auto at = file.find("version:0.2.0");
    // 13 is the length of "version:0.2.0". The replacement is equally long, so nothing else in the
    // file moves.
    file.replace(at, 13, "version:0.2.1");
    return testing::base64(file);
  };
  const std::string mismatch =
      "The update was signed for version 0.3.0 but the update endpoint announced version 0.2.0. "
      "The endpoint response may have been tampered with to force installing a different "
      "release.";
  struct Case {
    std::string label;
    std::string signature;
    // Empty means that the signed package itself is served.
    std::string served;
    std::string error;
    std::function<void(UpdaterConfig&)> adjust;
  };
  // The errors also fix the order of the checks. The edited comment claims 0.2.1 while 0.2.0 is
  // announced, yet the answer is a failed verification and not the version mismatch: a trusted
  // comment counts only once its signature holds. In the last case the signature is good and the
  // content is refused for its format. The broken key decodes to 3 bytes, far short of a minisign
  // key.
  const Case cases[] = {
      {"flipped byte",
       key->sign(package, "version:0.2.0"),
       flipped,
       "The signature verification failed",
       {}},
      {"flipped byte, legacy",
       key->sign(package, "version:0.2.0", MinisignKey::Algorithm::legacy),
       flipped,
       "The signature verification failed",
       {}},
      {"other key",
       other.sign(package, "version:0.2.0"),
       "",
       "The signature was created with a different key than the one provided",
       {}},
      {"edited trusted comment",
       edit_comment(key->sign(package, "version:0.2.0")),
       "",
       "The signature verification failed",
       {}},
      {"signed for another version",
       key->sign(package, "timestamp:1\tversion:0.3.0"),
       "",
       mismatch,
       {}},
      {"no signed version, but required", key->sign(package, "timestamp:1"), "",
       "The update signature does not specify the version it was signed for, which "
       "`requireSignedVersion` requires. Re-sign and re-publish this release, or disable "
       "`requireSignedVersion`.",
       [](UpdaterConfig& c) { c.require_signed_version = true; }},
      {"not base64", "%%%", "", "Invalid Base64 input: unexpected byte at offset 0", {}},
      {"broken key", key->sign(package, "version:0.2.0"), "", "Invalid encoding in minisign data",
       [](UpdaterConfig& c) { c.pubkey = testing::base64("untrusted comment: x\nAAAA\n"); }},
      {"signed, but not a package",
       key->sign("MZ windows", "version:0.2.0"),
       "MZ windows",
       "invalid updater binary format",
       {}},
  };
  for (const auto& c : cases) {
    auto prepared = install(c.signature, c.served, "0.2.0", 200, c.adjust);
    ASSERT_FALSE(prepared.has_value()) << c.label;
    EXPECT_EQ(prepared.error(), c.error) << c.label;
    // Checked after every case, so neither a partial file nor an empty folder may stay behind.
    EXPECT_TRUE(temp.entries().empty()) << c.label;
  }
}

TEST_F(DownloadTest, AFailedDownloadNamesItsStatus) {
  // A valid signature for the served bytes leaves the status as the only reason to fail.
  const std::string signature = key->sign(package, "version:0.2.0");
  struct Case {
    int status;
    std::string error;
  };
  // 599 has no standard reason phrase, so its message ends with the number. The 301 comes without
  // a target and is reported like any other failed status.
  const Case cases[] = {
      {404, "Download request failed with status: 404 Not Found"},
      {503, "Download request failed with status: 503 Service Unavailable"},
      {301, "Download request failed with status: 301 Moved Permanently"},
      {599, "Download request failed with status: 599"},
  };
  for (const auto& c : cases) {
    auto prepared = install(signature, "", "0.2.0", c.status);
    ASSERT_FALSE(prepared.has_value()) << c.status;
    EXPECT_EQ(prepared.error(), c.error);
    EXPECT_TRUE(temp.entries().empty());
  }
}

TEST(UpdaterBuild, NeedsEndpoints) {
  const ApplicationIdentity identity{"Pellix", "0.1.0"};
  // No endpoints at all is refused while building, before any request could be made.
  auto empty = Updater::build(R"({"pubkey": "k"})", identity);
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error(), "Updater does not have any endpoints set.");

  // The key "k" is no real minisign key, yet building succeeds: a bad key shows up only at
  // verification.
  auto built = Updater::build(
      R"({"pubkey": "k", "endpoints": ["https://downloads.pellix.example/releases/desktop/latest.json"]})",
      identity);
  ASSERT_TRUE(built.has_value()) << built.error();
  EXPECT_EQ(built->state().product_name, "Pellix");
  EXPECT_EQ(built->state().current_version, v("0.1.0"));
  EXPECT_EQ(built->state().platform.target, "linux");
  // The architecture depends on the machine the test is built for, so only its presence is
  // checked.
  EXPECT_FALSE(built->state().platform.arch.empty());
  EXPECT_EQ(built->state().temp_root, std::filesystem::temp_directory_path());
}

}  // namespace
}  // namespace pellix::updater
