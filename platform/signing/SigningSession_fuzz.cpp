// Feeds arbitrary bytes to a signing session as the server's exchange
// messages (split at 0xFF 0x00 pairs), after a setup certificate that its
// anchors trust, so the message parsers are reached. Nothing may crash, and
// a session whose server never proved itself may not sign.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/signing/SigningSession.h"
#include "platform/testing/TempPattern.h"

namespace {

struct Anchor {
  std::string path;
  std::string der;
};

// A self-signed setup certificate, trusted through an anchors file of its own.
const Anchor& anchor() {
  static const Anchor a = [] {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("fuzz"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());
    Anchor out;
    out.path = plat::testing::scratchFileRemovedAtExit("gx_signing_fuzz_anchor.XXXXXX");
    FILE* f = std::fopen(out.path.c_str(), "w");
    PEM_write_X509(f, cert);
    std::fclose(f);
    unsigned char* der = nullptr;
    int n = i2d_X509(cert, &der);
    out.der.assign(reinterpret_cast<char*>(der), static_cast<size_t>(n));
    OPENSSL_free(der);
    X509_free(cert);
    EVP_PKEY_free(key);
    return out;
  }();
  return a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto session = plat::SigningSession::start({1, 2, 3}, anchor().path);
  if (!session.ok()) std::abort();
  auto hello = (*session)->exchange(anchor().der);
  if (!hello.ok() || hello->status != plat::SigningSession::kSend) std::abort();
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  for (;;) {
    size_t cut = rest.find(std::string_view("\xff\x00", 2));
    (void)(*session)->exchange(rest.substr(0, cut));
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 2);
  }
  // Random bytes never carry the setup key's signature over the transcript.
  if ((*session)->ready() || (*session)->sign("x").ok()) std::abort();
  return 0;
}
