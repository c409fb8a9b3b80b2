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

}  // namespace
