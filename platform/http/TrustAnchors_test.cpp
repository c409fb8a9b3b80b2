/*
 * Assembles PEM texts from generated certificates and checks how many anchors fromPem keeps and
 * what problem() reports. The texts go straight to fromPem, so the path passed with them is only a
 * label expected in the message; the file checks of load are not exercised.
 */
#include "platform/http/TrustAnchors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/http/testing/HttpsTestServer.h"
#include "platform/testing/ShellQuote.h"

namespace {

using ::testing::HasSubstr;

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A certificate's block with one base64 line spoilt.
std::string damaged(std::string block) {
  // The first base64 line starts after the BEGIN line. '!' is outside the base64 alphabet, and the
  // END line stays intact, so the reader can go on to the next block.
  const size_t line = block.find('\n') + 1;
  block.replace(line, 4, "!!!!");
  return block;
}

// Anchor files as people assemble them: several certificates, a key or text
// between them, CRLF lines, the trusted form. A damaged certificate costs
// itself alone; before, it ended the reading and every later anchor was
// dropped without a word.
TEST(TrustAnchorsTest, ADamagedCertificateCostsOnlyItself) {
  plat::testing::TestCertificates certs;
  const std::string ca = readText(certs.ca());
  const plat::testing::CertificatePair server = certs.server("DNS:a.test");
  const std::string leaf = readText(server.certificate);
  const std::string key = readText(server.key);
  // -trustout writes a TRUSTED CERTIFICATE block, which fromPem decodes through d2i_X509_AUX.
  plat::testing::runOrThrow("openssl x509 -in " + plat::testing::shellQuoted(certs.ca()) + " -trustout -out " +
                            plat::testing::shellQuoted(certs.dir() + "/trusted.pem"));
  const std::string trusted = readText(certs.dir() + "/trusted.pem");
  std::string crlf;
  for (char c : leaf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // Keeps the BEGIN line and the base64 but drops the END line, so the read runs into the end of
  // the text.
  std::string unended = ca.substr(0, ca.find("-----END"));

  // Each row gives the anchors kept and a part of the message. With the first and last of three
  // blocks spoilt, one anchor remains and the count of 2 takes the plural.
  const struct {
    const char* shape;
    std::string text;
    size_t anchors;
    const char* problem;
  } cases[] = {
      {"two with a key and text between", "# ours\n" + ca + key + "and more\n" + leaf, 2, ""},
      {"CRLF lines, the trusted form", crlf + trusted, 2, ""},
      {"damaged in the middle", ca + damaged(leaf) + trusted, 2, "1 damaged certificate, passed over"},
      {"damaged first and last", damaged(ca) + leaf + damaged(trusted), 1, "2 damaged certificates, passed over"},
      {"cut before its end line", leaf + unended, 1, "1 damaged certificate"},
      {"no certificate", "just text\n", 0, "holds no PEM certificate"},
      {"empty", "", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    auto anchors = plat::TrustAnchors::fromPem(c.text, "/etc/ssl/anchors.pem");
    EXPECT_EQ(anchors->size(), c.anchors);
    // Every string contains the empty one, so HasSubstr would accept any message here; a row
    // without a problem needs an exact comparison.
    if (*c.problem == '\0') {
      EXPECT_EQ(anchors->problem(), "");
    } else {
      EXPECT_THAT(anchors->problem(), HasSubstr(c.problem));
      EXPECT_THAT(anchors->problem(), HasSubstr("/etc/ssl/anchors.pem"));
    }
  }
}

}  // namespace
