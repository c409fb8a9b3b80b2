#include "platform/http/ClientIdentity.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/http/testing/HttpsTestServer.h"
#include "platform/testing/ShellQuote.h"

namespace {

using ::testing::HasSubstr;

constexpr const char* kPassphrase = "s3cret-Phrase";

std::vector<uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Archives as exporters write them: OpenSSL 3's default, the default of the
// releases before it (still what many systems and exports produce: RC2 for
// the certificates, triple DES for the key), triple DES throughout, the
// certificates unencrypted, and with the issuer's certificate beside the
// leaf. Each imports with its pass phrase and is refused with another.
TEST(ClientIdentityTest, Pkcs12ArchivesInTheFormsExportersWriteImport) {
  plat::testing::TestCertificates certs;
  const plat::testing::CertificatePair leaf = certs.client("exported-3");
  const struct {
    const char* form;
    std::string options;
  } cases[] = {
      {"current default", ""},
      {"default before OpenSSL 3", "-legacy"},
      {"triple DES throughout", "-certpbe PBE-SHA1-3DES -keypbe PBE-SHA1-3DES -macalg sha1"},
      {"certificates unencrypted", "-certpbe NONE"},
      {"with the issuer", "-certfile " + plat::testing::shellQuoted(certs.ca())},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    const std::string path = certs.dir() + "/export" + std::to_string(++n) + ".p12";
    plat::testing::runOrThrow("openssl pkcs12 -export " + c.options + " -in " +
                              plat::testing::shellQuoted(leaf.certificate) + " -inkey " +
                              plat::testing::shellQuoted(leaf.key) + " -passout pass:" + kPassphrase + " -out " +
                              plat::testing::shellQuoted(path));
    const std::vector<uint8_t> archive = readBytes(path);
    ASSERT_FALSE(archive.empty());

    auto imported = plat::ClientIdentity::fromPkcs12(archive, kPassphrase);
    ASSERT_TRUE(imported.ok()) << imported.status().toString();
    EXPECT_THAT((*imported)->subject(), HasSubstr("exported-3"));
    EXPECT_THAT((*imported)->certificatePem(), HasSubstr("BEGIN CERTIFICATE"));
    EXPECT_THAT((*imported)->keyPem(), HasSubstr("PRIVATE KEY"));
    // What was imported makes an identity of its own again.
    EXPECT_TRUE(plat::ClientIdentity::fromPem((*imported)->certificatePem(), (*imported)->keyPem()).ok());

    auto refused = plat::ClientIdentity::fromPkcs12(archive, "wrong-phrase");
    EXPECT_FALSE(refused.ok());
  }
}

// An identity is a certificate and the key that belongs to it, both readable
// without a pass phrase; anything else is refused with its reason.
TEST(ClientIdentityTest, PemThatIsNoMatchingCertificateAndKeyIsRefused) {
  plat::testing::TestCertificates certs;
  const plat::testing::CertificatePair mine = certs.client("mine");
  const plat::testing::CertificatePair other = certs.client("other");
  const std::string locked = certs.dir() + "/locked.key";
  plat::testing::runOrThrow("openssl pkey -aes128 -passout pass:" + std::string(kPassphrase) + " -in " +
                            plat::testing::shellQuoted(mine.key) + " -out " + plat::testing::shellQuoted(locked));
  auto text = [](const std::string& path) {
    const std::vector<uint8_t> bytes = readBytes(path);
    return std::string(bytes.begin(), bytes.end());
  };
  ASSERT_TRUE(plat::ClientIdentity::fromPem(text(mine.certificate), text(mine.key)).ok());
  const struct {
    const char* what;
    std::string certificate, key;
    const char* says;
  } cases[] = {
      {"another pair's key", text(mine.certificate), text(other.key), "does not belong"},
      {"a certificate that is no PEM", "not a certificate", text(mine.key), "certificate is not PEM"},
      {"a key that is no PEM", text(mine.certificate), "not a key", "not an unencrypted PEM key"},
      {"a key under a pass phrase", text(mine.certificate), text(locked), "not an unencrypted PEM key"},
      {"the key in the certificate's place", text(mine.key), text(mine.key), "certificate is not PEM"},
  };
  for (const auto& c : cases) {
    auto refused = plat::ClientIdentity::fromPem(c.certificate, c.key);
    ASSERT_FALSE(refused.ok()) << c.what;
    EXPECT_EQ(refused.status().code(), plat::StatusCode::kInvalidArgument) << c.what;
    EXPECT_THAT(refused.status().message(), HasSubstr(c.says)) << c.what;
  }
  const std::vector<uint8_t> junk = {'n', 'o', 't'};
  EXPECT_THAT(plat::ClientIdentity::fromPkcs12(junk, kPassphrase).status().message(), HasSubstr("not a PKCS#12"));
}

}  // namespace
