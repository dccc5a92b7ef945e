// The GTK backend's view of a server certificate: its problems in the error
// page's terms, and its fingerprint as the user compares it.
#include "platform/browser/gtk/certificates.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/browser/gtk/company_authority.h"
#include "platform/system/glib_ptr.h"

namespace pellix::browser::gtk {
namespace {

TEST(CertificateProblems, MapsEveryTlsFlagAndKeepsUnknownOnes) {
  struct Case {
    unsigned flags;
    std::uint32_t problems;
  };
  const std::vector<Case> cases = {
      {G_TLS_CERTIFICATE_UNKNOWN_CA, kCertificateUnknownAuthority},
      {G_TLS_CERTIFICATE_BAD_IDENTITY, kCertificateBadIdentity},
      {G_TLS_CERTIFICATE_NOT_ACTIVATED, kCertificateNotActivated},
      {G_TLS_CERTIFICATE_EXPIRED, kCertificateExpired},
      {G_TLS_CERTIFICATE_REVOKED, kCertificateRevoked},
      {G_TLS_CERTIFICATE_INSECURE, kCertificateInsecure},
      {G_TLS_CERTIFICATE_GENERIC_ERROR, kCertificateOtherProblem},
      {G_TLS_CERTIFICATE_UNKNOWN_CA | G_TLS_CERTIFICATE_EXPIRED,
       kCertificateUnknownAuthority | kCertificateExpired},
      // A flag GLib may add one day is a problem of unknown kind, which the
      // user is never asked to judge.
      {G_TLS_CERTIFICATE_UNKNOWN_CA | (1U << 20),
       kCertificateUnknownAuthority | kCertificateOtherProblem},
      // WebKit reports a failure with no flag as a failure all the same.
      {0, kCertificateOtherProblem},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(certificate_problems(static_cast<GTlsCertificateFlags>(c.flags)), c.problems)
        << c.flags;
  }
}

// Made with `openssl req -x509 -newkey ec ...`; the fingerprint is what
// `openssl x509 -noout -fingerprint -sha256` prints for it.
constexpr const char* kFixturePem = R"(-----BEGIN CERTIFICATE-----
MIIBiDCCAS+gAwIBAgIUE9XjRyuNt4PwBsHBVzsji6JVPTQwCgYIKoZIzj0EAwIw
GjEYMBYGA1UEAwwPZml4dHVyZS5leGFtcGxlMB4XDTI2MTIxOTA0MjM0N1oXDTM2
MTIxNjA0MjM0N1owGjEYMBYGA1UEAwwPZml4dHVyZS5leGFtcGxlMFkwEwYHKoZI
zj0CAQYIKoZIzj0DAQcDQgAEcRqpxCImuM1x7NTKkvjpGkQgLjk/Hqk4PFEK/RPC
CVL0BjYXSlBa25Yz1heFAmPiYdayASpdS6tTg8U6QCMTxaNTMFEwHQYDVR0OBBYE
FBoirbbU3KTPPdWkR8PuXLYwfcZTMB8GA1UdIwQYMBaAFBoirbbU3KTPPdWkR8Pu
XLYwfcZTMA8GA1UdEwEB/wQFMAMBAf8wCgYIKoZIzj0EAwIDRwAwRAIgYcIhe1un
kf8wDxJFTl7/zNrDyCkZxzBg5IHJEmj6beoCICU0KttApkjIoXDqnUIKZSkuOv2n
SAyY2pkiIblzRdU0
-----END CERTIFICATE-----
)";

TEST(CertificateFingerprint, IsTheSha256OfTheDerBytes) {
  GError* error = nullptr;
  GTlsCertificate* certificate = g_tls_certificate_new_from_pem(kFixturePem, -1, &error);
  ASSERT_NE(certificate, nullptr) << (error != nullptr ? error->message : "");
  EXPECT_EQ(sha256_fingerprint(certificate),
            "7B:5E:12:73:12:E1:ED:5B:5E:B1:D3:3F:DF:AA:C0:D0:F2:81:DE:7A:D6:8C:E3:7F:CD:B3:51:FD:"
            "38:48:58:39");
  g_object_unref(certificate);
}

void write_file(const std::filesystem::path& file, const std::string& text) {
  // As editors and tools replace a file: a new one renamed over the old.
  const std::filesystem::path next = file.string() + ".new";
  std::ofstream(next, std::ios::binary) << text;
  std::filesystem::rename(next, file);
}

// The company authority file is parsed once, and again only when it changed;
// what was said of a certificate holds until then.
TEST(CompanyAuthority, ReadsTheFileOnceAndAgainOnlyWhenItChanges) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("pellix-authority-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / "server-ca.pem";
  using Verdict = CompanyAuthority::Verdict;

  CompanyAuthority authority;
  authority.watch(file);
  EXPECT_EQ(authority.database(), nullptr) << "no file yet";

  write_file(file, kFixturePem);
  GObjectPtr<GTlsDatabase> first = GObjectPtr<GTlsDatabase>::ref(authority.database());
  ASSERT_TRUE(first);
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(authority.database(), first.get()) << "read again at look " << i;
  }
  authority.remember("erp.example.com", "AB:CD", Verdict::kRefused);
  EXPECT_EQ(authority.verdict("erp.example.com", "AB:CD"), Verdict::kRefused);
  EXPECT_EQ(authority.verdict("other.example.com", "AB:CD"), Verdict::kUnknown);

  // A new version of the file: read again, and what was said is forgotten.
  write_file(file, std::string(kFixturePem) + "\n");
  GTlsDatabase* second = authority.database();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first.get());
  EXPECT_EQ(authority.verdict("erp.example.com", "AB:CD"), Verdict::kUnknown);

  write_file(file, "not a certificate\n");
  EXPECT_EQ(authority.database(), nullptr);
  std::filesystem::remove(file);
  EXPECT_EQ(authority.database(), nullptr);
  std::filesystem::create_directory(file);
  EXPECT_EQ(authority.database(), nullptr) << "a folder by that name";
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace pellix::browser::gtk
