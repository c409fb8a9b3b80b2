// RAND_METHOD is deprecated, but it is libcrypto's own way to replace the
// random source, which is what a failed draw needs.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "platform/signing/SigningSession.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <sys/random.h>

#include <cstdio>
#include <string>

#include "platform/http/testing/HttpsTestServer.h"

namespace {

// The setup certificate as DER, read from the PEM file `path`.
std::string derOf(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return {};
  X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  if (cert == nullptr) return {};
  unsigned char* der = nullptr;
  const int n = i2d_X509(cert, &der);
  std::string out = n > 0 ? std::string(reinterpret_cast<char*>(der), static_cast<size_t>(n)) : std::string();
  OPENSSL_free(der);
  X509_free(cert);
  return out;
}

// Random bytes for the ephemeral key (32), none for a draw of a nonce's size.
int bytesButNoNonce(unsigned char* buf, int num) {
  if (num == 16) return 0;
  return ::getrandom(buf, static_cast<size_t>(num), 0) == num ? 1 : 0;
}
int seeded() { return 1; }
RAND_METHOD noNonces = {nullptr, bytesButNoNonce, nullptr, nullptr, bytesButNoNonce, seeded};

TEST(SigningSessionTest, AHelloIsSentOnlyWithAFreshNonce) {
  plat::testing::TestCertificates signing;
  const plat::testing::CertificatePair setup = signing.server("DNS:signing.test");
  const std::string der = derOf(setup.certificate);
  ASSERT_FALSE(der.empty());
  struct Case {
    const char* name;
    const RAND_METHOD* random;  // null: libcrypto's own
    bool sent;
  };
  for (const Case& c : {Case{"random bytes", nullptr, true}, Case{"no random bytes for the nonce", &noNonces, false}}) {
    SCOPED_TRACE(c.name);
    auto session = plat::SigningSession::start({1, 2, 3}, signing.ca());
    ASSERT_TRUE(session.ok()) << session.status().toString();
    if (c.random != nullptr) {
      ASSERT_EQ(RAND_set_rand_method(c.random), 1);
    }
    auto hello = (*session)->exchange(der);
    RAND_set_rand_method(nullptr);
    EXPECT_EQ(hello.ok(), c.sent) << hello.status().toString();
    if (hello.ok()) {
      EXPECT_EQ(hello->status, plat::SigningSession::kSend);
      EXPECT_EQ(hello->output.size(), 5u + 32 + 16 + 1 + 3);
    } else {
      // A failed exchange stays failed: the session never signs.
      EXPECT_FALSE((*session)->exchange(der).ok());
      EXPECT_FALSE((*session)->sign("body").ok());
    }
  }
}

// The setup certificate is one DER certificate that chains to the signing
// anchors; anything else fails the session before a hello goes out.
TEST(SigningSessionTest, ASetupCertificateThatIsNotOneTrustedCertificateFailsTheSession) {
  plat::testing::TestCertificates signing;
  plat::testing::TestCertificates stranger;
  const std::string der = derOf(signing.server("DNS:signing.test").certificate);
  const std::string foreign = derOf(stranger.server("DNS:signing.test").certificate);
  ASSERT_FALSE(der.empty() || foreign.empty());
  struct Case {
    const char* name;
    std::string certificate;
    std::string anchors;
  };
  const Case cases[] = {
      {"bytes after the certificate", der + "x", signing.ca()},
      {"a certificate cut short", der.substr(0, der.size() - 1), signing.ca()},
      {"no anchors", der, signing.dir() + "/missing.pem"},
      {"another issuer", foreign, signing.ca()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto session = plat::SigningSession::start({1, 2, 3}, c.anchors);
    ASSERT_TRUE(session.ok()) << session.status().toString();
    EXPECT_FALSE((*session)->exchange(c.certificate).ok());
    EXPECT_FALSE((*session)->exchange(der).ok());
    EXPECT_FALSE((*session)->sign("body").ok());
  }
}

}  // namespace
