// What a transfer of the updater may take, against the real HTTPS fixture:
// where redirects may lead, how large a manifest and a download may be, a
// transfer that stalls or is stopped, and verification fed piece by piece.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/updater/updater.h"
#include "tests/unit/updater/loopback_updater_fixture.h"

namespace pellix::updater {
namespace {

using testing::HttpsServer;
using testing::MinisignKey;
using testing::v;
using Serve = HttpsServer::Serve;

class TransferTest : public testing::LoopbackUpdaterTest {
 protected:
  // The text begins like a Debian package, an ar archive whose first member is debian-binary, so a
  // format check has something to recognise. It is 28 bytes of header and 65536 of filler, 65564
  // in all; the piecewise test below depends on that length.
  const std::string package = "!<arch>\ndebian-binary   2.0\n" + std::string(64 * 1024, 'd');
};

TEST_F(TransferTest, AnHttpsEndpointFollowsHttpsRedirectsOnly) {
  // This server is where the redirects lead, so its request count tells whether one was followed.
  HttpsServer server({{"/latest.json", 200, manifest()},
                      {"/to-http", 302, "", "placeholder"},
                      {"/to-https", 302, "", "placeholder"}});
  ASSERT_TRUE(server.started());
  // The targets are known once the ports are.
  HttpsServer redirects({{"/to-http", 302, "", server.plain_url("/latest.json")},
                         {"/to-https", 302, "", server.url("/latest.json")}});
  ASSERT_TRUE(redirects.started());

  // The endpoint is the address the updater is given; `followed` says whether the redirect's
  // target may be asked.
  struct Case {
    std::string label;
    std::string endpoint;
    bool insecure_allowed;
    bool followed;
  };
  const Case cases[] = {
      {"https to https", redirects.url("/to-https"), false, true},
      {"https to http", redirects.url("/to-http"), false, false},
      // The insecure-transport setting does not open an https endpoint to
      // plain http.
      {"https to http, insecure allowed", redirects.url("/to-http"), true, false},
      // An http endpoint, which only that setting allows, may go either way.
      {"http to http", redirects.plain_url("/to-http"), true, true},
      {"http to https", redirects.plain_url("/to-https"), true, true},
  };
  for (const auto& c : cases) {
    UpdaterConfig config = config_for({c.endpoint});
    config.dangerous_insecure_transport_protocol = c.insecure_allowed;
    // The server is shared by all cases, so each compares with the count at its own start: one
    // more request if the redirect was followed, none if it was refused.
    const auto before = server.requests().size();
    auto result = updater(config).check();
    if (c.followed) {
      ASSERT_TRUE(result.has_value()) << c.label << ": " << result.error();
      // The result has two layers: the outer one holds an error or an answer, the inner one holds
      // an update or nothing. A followed redirect must yield both.
      ASSERT_TRUE(result->has_value()) << c.label;
      EXPECT_EQ(server.requests().size(), before + 1) << c.label;
    } else {
      ASSERT_FALSE(result.has_value()) << c.label;
      // The message names the configured endpoint, not the redirect's target.
      EXPECT_TRUE(result.error().starts_with("error sending request for url (" + c.endpoint))
          << result.error();
      // Refused before any request to the http address.
      EXPECT_EQ(server.requests().size(), before) << c.label;
    }
  }

  // The download obeys the same rule.
  HttpsServer files({{"/p.deb", 200, package}});
  HttpsServer download_redirect({{"/p.deb", 302, "", files.plain_url("/p.deb")}});
  ASSERT_TRUE(files.started() && download_redirect.started());
  // The signature is valid for this package, so the refusal cannot be put down to verification.
  Update update{v("0.2.0"),
                Download{download_redirect.url("/p.deb"), key->sign(package, "version:0.2.0")}};
  // The download address comes from `update`. The configured endpoint plays no part, and its
  // reserved .invalid name would not resolve anyway.
  auto prepared = updater(config_for({"https://unused.invalid/"})).download_and_prepare(update);
  ASSERT_FALSE(prepared.has_value());
  EXPECT_TRUE(files.requests().empty());
  EXPECT_TRUE(temp.entries().empty());
}

TEST_F(TransferTest, AManifestOrDownloadBeyondItsLimitEndsTheTransfer) {
  std::string chunk(64 * 1024, ' ');
  // The limit is met in two ways: a body that goes on without end, and a small body with a size
  // given as one byte above the limit. The second must fail although the bytes themselves would
  // fit.
  HttpsServer server({
      {"/endless.json", 200, chunk, "", Serve::endless},
      {"/announced.json", 200, manifest(), "", Serve::whole,
       static_cast<long>(kMaxManifestBytes) + 1},
      {"/p.deb", 200, package, "", Serve::whole, static_cast<long>(kMaxDownloadBytes) + 1},
  });
  ASSERT_TRUE(server.started());
  for (const std::string path : {"/endless.json", "/announced.json"}) {
    const auto start = std::chrono::steady_clock::now();
    auto result = updater(config_for({server.url(path)})).check();
    ASSERT_FALSE(result.has_value()) << path;
    EXPECT_EQ(result.error(), "error sending request for url (" + server.url(path) +
                                  "): the response is larger than the 4 MiB allowed");
    // An endless body must be cut off by its size, not by some much later timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << path;
  }
  Update update{v("0.2.0"), Download{server.url("/p.deb"), key->sign(package, "version:0.2.0")}};
  auto prepared = updater(config_for({"https://unused.invalid/"})).download_and_prepare(update);
  ASSERT_FALSE(prepared.has_value());
  EXPECT_EQ(prepared.error(), "error sending request for url (" + server.url("/p.deb") +
                                  "): the response is larger than the 512 MiB allowed");
  EXPECT_TRUE(temp.entries().empty());
}

TEST_F(TransferTest, AStalledOrStoppedTransferEnds) {
  HttpsServer server({{"/slow.json", 200, manifest(), "", Serve::trickle},
                      {"/p.deb", 200, package, "", Serve::trickle}});
  ASSERT_TRUE(server.started());
  Updater stalled = updater(config_for({server.url("/slow.json")}));
  // One second keeps the test short, and the expected message repeats the number. The updater used
  // for the stopped download below does not get this setting, so a stop and a stall stay apart.
  stalled.set_stall_seconds(1);
  auto result = stalled.check();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "error sending request for url (" + server.url("/slow.json") +
                                "): the transfer stalled: less than 1024 byte(s) in 1 s");

  // Stopped from another thread, as the application does when it ends.
  std::stop_source stop;
  std::thread stopper([&] {
    // The pause lets the transfer begin, so the stop meets one that is already running.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop.request_stop();
  });
  const auto start = std::chrono::steady_clock::now();
  Update update{v("0.2.0"), Download{server.url("/p.deb"), key->sign(package, "version:0.2.0")}};
  auto prepared = updater(config_for({"https://unused.invalid/"}))
                      .download_and_prepare(update, stop.get_token());
  // Join before the first ASSERT: a failing ASSERT returns from the test, and destroying a
  // std::thread that is still joinable ends the whole process. The thread also uses `stop` by
  // reference.
  stopper.join();
  ASSERT_FALSE(prepared.has_value());
  EXPECT_EQ(prepared.error(), "error sending request for url (" + server.url("/p.deb") +
                                  "): " + std::string(kStoppedText));
  // The stop comes about 300 ms after the start, which leaves ample room on a slow machine while
  // still proving that the trickling body was not awaited.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(temp.entries().empty());
}

TEST_F(TransferTest, VerificationFedPieceByPieceAgreesWithTheWholeRelease) {
  std::string flipped = package;
  // Offset 40000 lies in the filler. The flip turns a 'd' into an 'e' and leaves the length and
  // the package header as they were.
  flipped[40000] ^= 1;
  // The span only points into the string, so the string must outlive it.
  const auto bytes = [](const std::string& text) {
    return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  };
  struct Case {
    MinisignKey::Algorithm algorithm;
    // The bytes fed to the verifier. The signature is made over `package` in every case, so
    // `flipped` has to fail.
    const std::string* data;
    bool passes;
  };
  const Case cases[] = {
      {MinisignKey::Algorithm::prehashed, &package, true},
      {MinisignKey::Algorithm::prehashed, &flipped, false},
      {MinisignKey::Algorithm::legacy, &package, true},
      {MinisignKey::Algorithm::legacy, &flipped, false},
  };
  const UpdaterConfig config = config_for({});
  for (const auto& c : cases) {
    const std::string signature = key->sign(package, "version:0.2.0", c.algorithm);
    // One byte at a time, an odd size that does not line up with hash blocks, and 1 MiB, which
    // takes the whole package at once. For 65564 bytes that makes 65564, 17 and 1 calls of
    // update().
    for (std::size_t piece : {std::size_t{1}, std::size_t{4093}, std::size_t{1} << 20}) {
      ReleaseVerifier verifier(config, signature, v("0.2.0"));
      // A prehashed signature covers a hash of the file, which can be built up in pieces. A legacy
      // one covers the file itself, so there the data given to finish() is what counts.
      EXPECT_EQ(verifier.takes_pieces(), c.algorithm == MinisignKey::Algorithm::prehashed);
      const auto data = bytes(*c.data);
      for (std::size_t at = 0; at < data.size(); at += piece) {
        // The last piece is cut to what remains: with 4093 bytes the seventeenth starts at 65488
        // and holds 76.
        verifier.update(data.subspan(at, std::min(piece, data.size() - at)));
      }
      auto verdict = verifier.finish(data);
      EXPECT_EQ(verdict.has_value(), c.passes) << piece;
      if (!c.passes) {
        EXPECT_EQ(verdict.error(), "The signature verification failed");
      }
      // The one-call form must reach the same verdict, whatever the piece size was.
      EXPECT_EQ(verify_release(data, config, signature, v("0.2.0")).has_value(), c.passes);
    }
  }
  // The key's own error comes first also when the pieces were hashed.
  MinisignKey other;
  ReleaseVerifier verifier(config, other.sign(package, "version:0.2.0"), v("0.2.0"));
  verifier.update(bytes(package));
  EXPECT_EQ(verifier.finish({}).error(),
            "The signature was created with a different key than the one provided");
}

}  // namespace
}  // namespace pellix::updater
