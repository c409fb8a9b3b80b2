#include "platform/signing/SigningSession.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstring>
#include <optional>

#include "platform/http/TrustAnchors.h"
#include "platform/paths/Paths.h"

namespace plat {
namespace {

constexpr char kMagic[4] = {'G', 'X', 'S', '1'};
constexpr uint8_t kHello = 1;
constexpr uint8_t kServerKey = 2;
constexpr uint8_t kConfirm = 3;
constexpr uint8_t kSessionReady = 4;
constexpr size_t kNonce = 16;
constexpr size_t kMaxCertificate = 16 * 1024;
constexpr size_t kMaxServerSignature = 512;

using Bytes = std::vector<uint8_t>;

void append(Bytes& out, const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  out.insert(out.end(), p, p + n);
}

Bytes header(uint8_t type) {
  Bytes out(kMagic, kMagic + 4);
  out.push_back(type);
  return out;
}

bool hasHeader(std::string_view m, uint8_t type) {
  return m.size() >= 5 && std::memcmp(m.data(), kMagic, 4) == 0 && static_cast<uint8_t>(m[4]) == type;
}

// None when libcrypto fails: a zeroed hash must not stand for the transcript.
std::optional<std::array<uint8_t, 32>> sha256(const Bytes& data) {
  std::array<uint8_t, 32> out{};
  unsigned int n = 0;
  if (EVP_Digest(data.data(), data.size(), out.data(), &n, EVP_sha256(), nullptr) != 1 || n != out.size()) {
    ERR_clear_error();
    return std::nullopt;
  }
  return out;
}

// None when libcrypto fails: a zeroed buffer must never pass for a MAC.
std::optional<std::array<uint8_t, 32>> hmac(const std::array<uint8_t, 32>& key, std::string_view label,
                                            const uint8_t* a, size_t an, const uint8_t* b = nullptr, size_t bn = 0) {
  Bytes msg(label.begin(), label.end());
  append(msg, a, an);
  if (b != nullptr) append(msg, b, bn);
  std::array<uint8_t, 32> out{};
  unsigned int n = 0;
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), msg.data(), msg.size(), out.data(), &n) == nullptr ||
      n != out.size()) {
    ERR_clear_error();
    return std::nullopt;
  }
  return out;
}

Status failure(std::string message) {
  ERR_clear_error();
  return Status(StatusCode::kPermissionDenied, std::move(message));
}

}  // namespace

SigningSession::~SigningSession() {
  if (certificate_ != nullptr) X509_free(certificate_);
  if (ephemeral_ != nullptr) EVP_PKEY_free(ephemeral_);
  OPENSSL_cleanse(serverKey_.data(), serverKey_.size());
  OPENSSL_cleanse(clientKey_.data(), clientKey_.size());
  OPENSSL_cleanse(signKey_.data(), signKey_.size());
  if (!device_.empty()) OPENSSL_cleanse(device_.data(), device_.size());
}

StatusOr<std::unique_ptr<SigningSession>> SigningSession::start(std::vector<uint8_t> deviceBytes,
                                                                std::string anchorsPath) {
  if (deviceBytes.size() > kMaxDeviceBytes) return invalidArgumentError("device bytes longer than 20");
  std::unique_ptr<SigningSession> s(new SigningSession());
  s->device_ = std::move(deviceBytes);
  s->anchorsPath_ = anchorsPath.empty() ? paths::map(kAnchorsPath) : std::move(anchorsPath);
  return s;
}

StatusOr<SigningSession::Step> SigningSession::exchange(std::string_view input) {
  StatusOr<Step> step = failedPreconditionError("the session has failed");
  switch (state_) {
    case State::kAwaitCertificate:
      step = onCertificate(input);
      break;
    case State::kAwaitServerKey:
      step = onServerKey(input);
      break;
    case State::kAwaitReady:
      step = onReady(input);
      break;
    case State::kReady:
      return failedPreconditionError("the session is already set up");
    case State::kFailed:
      break;
  }
  if (!step.ok()) state_ = State::kFailed;
  return step;
}

StatusOr<SigningSession::Step> SigningSession::onCertificate(std::string_view der) {
  if (der.empty() || der.size() > kMaxCertificate) return failure("setup certificate of a bad size");
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  if (cert == nullptr || p != reinterpret_cast<const unsigned char*>(der.data()) + der.size()) {
    if (cert != nullptr) X509_free(cert);
    return failure("setup certificate is not one DER certificate");
  }
  certificate_ = cert;
  auto anchors = TrustAnchors::load(anchorsPath_);
  if (anchors->size() == 0) {
    return failure("no signing anchors" + (anchors->problem().empty() ? "" : ": " + anchors->problem()));
  }
  X509_STORE* store = X509_STORE_new();
  X509_STORE_CTX* ctx = X509_STORE_CTX_new();
  bool checked = false;
  bool trusted = false;
  if (store != nullptr && ctx != nullptr) {
    anchors->addTo(store);
    checked = X509_STORE_CTX_init(ctx, store, certificate_, nullptr) == 1;
    trusted = checked && X509_verify_cert(ctx) == 1;
  }
  X509_STORE_CTX_free(ctx);
  X509_STORE_free(store);
  if (!checked) return failure("could not check the setup certificate");
  if (!trusted) return failure("setup certificate does not chain to a signing anchor");

  EVP_PKEY_CTX* kctx = EVP_PKEY_CTX_new_id(EVP_PKEY_X25519, nullptr);
  if (kctx == nullptr || EVP_PKEY_keygen_init(kctx) != 1 || EVP_PKEY_keygen(kctx, &ephemeral_) != 1) {
    EVP_PKEY_CTX_free(kctx);
    return failure("could not make an X25519 key");
  }
  EVP_PKEY_CTX_free(kctx);
  size_t n = clientPublic_.size();
  if (EVP_PKEY_get_raw_public_key(ephemeral_, clientPublic_.data(), &n) != 1 || n != clientPublic_.size()) {
    return failure("could not read the X25519 public key");
  }
  uint8_t nonce[kNonce];
  if (RAND_bytes(nonce, sizeof(nonce)) != 1) return failure("no random bytes for the nonce");
  hello_ = header(kHello);
  append(hello_, clientPublic_.data(), clientPublic_.size());
  append(hello_, nonce, sizeof(nonce));
  hello_.push_back(static_cast<uint8_t>(device_.size()));
  append(hello_, device_.data(), device_.size());
  state_ = State::kAwaitServerKey;
  return Step{kSend, hello_};
}

StatusOr<SigningSession::Step> SigningSession::onServerKey(std::string_view m) {
  // header(5) | server public(32) | nonce(16) | mac(32) | signature length(2) | signature
  constexpr size_t kFixed = 5 + 32 + kNonce + 32 + 2;
  if (!hasHeader(m, kServerKey) || m.size() < kFixed) return failure("server key message malformed");
  const auto* b = reinterpret_cast<const uint8_t*>(m.data());
  const uint8_t* serverPublic = b + 5;
  const uint8_t* nonce = serverPublic + 32;
  const uint8_t* mac = nonce + kNonce;
  const size_t sigLength = (static_cast<size_t>(mac[32]) << 8) | mac[33];
  const uint8_t* sig = mac + 34;
  if (sigLength == 0 || sigLength > kMaxServerSignature || m.size() != kFixed + sigLength) {
    return failure("server key message malformed");
  }

  Bytes transcript = hello_;
  append(transcript, serverPublic, 32);
  append(transcript, nonce, kNonce);
  auto hash = sha256(transcript);
  if (!hash) return failure("could not hash the transcript");
  transcriptHash_ = *hash;

  // The setup certificate's key signs the transcript: the server is who the anchors say.
  Bytes signedText = {'G', 'X', 'S', '1', ' ', 's', 'e', 'r', 'v', 'e', 'r'};
  append(signedText, transcriptHash_.data(), transcriptHash_.size());
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  EVP_PKEY* setupKey = X509_get0_pubkey(certificate_);
  bool verified = md != nullptr && setupKey != nullptr &&
                  EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, setupKey) == 1 &&
                  EVP_DigestVerify(md, sig, sigLength, signedText.data(), signedText.size()) == 1;
  EVP_MD_CTX_free(md);
  if (!verified) return failure("server's transcript signature does not verify");

  EVP_PKEY* peer = EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, serverPublic, 32);
  if (peer == nullptr) return failure("server key is not an X25519 key");
  std::array<uint8_t, 32> shared{};
  size_t sharedLength = shared.size();
  EVP_PKEY_CTX* dctx = EVP_PKEY_CTX_new(ephemeral_, nullptr);
  bool derived = dctx != nullptr && EVP_PKEY_derive_init(dctx) == 1 && EVP_PKEY_derive_set_peer(dctx, peer) == 1 &&
                 EVP_PKEY_derive(dctx, shared.data(), &sharedLength) == 1 && sharedLength == 32;
  EVP_PKEY_CTX_free(dctx);
  EVP_PKEY_free(peer);
  if (!derived) return failure("key agreement failed");

  std::array<uint8_t, 96> okm{};
  Bytes info = {'G', 'X', 'S', '1', ' ', 'k', 'e', 'y', 's'};
  append(info, transcriptHash_.data(), transcriptHash_.size());
  EVP_PKEY_CTX* hctx = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
  size_t okmLength = okm.size();
  // No device bytes: an empty salt (HKDF reads it as HashLen zero bytes).
  static const uint8_t kNoSalt[1] = {0};
  bool expanded = hctx != nullptr && EVP_PKEY_derive_init(hctx) == 1 &&
                  EVP_PKEY_CTX_set_hkdf_md(hctx, EVP_sha256()) == 1 &&
                  EVP_PKEY_CTX_set1_hkdf_salt(hctx, device_.empty() ? kNoSalt : device_.data(),
                                              static_cast<int>(device_.size())) == 1 &&
                  EVP_PKEY_CTX_set1_hkdf_key(hctx, shared.data(), 32) == 1 &&
                  EVP_PKEY_CTX_add1_hkdf_info(hctx, info.data(), static_cast<int>(info.size())) == 1 &&
                  EVP_PKEY_derive(hctx, okm.data(), &okmLength) == 1 && okmLength == okm.size();
  EVP_PKEY_CTX_free(hctx);
  OPENSSL_cleanse(shared.data(), shared.size());
  if (!expanded) {
    OPENSSL_cleanse(okm.data(), okm.size());
    return failure("key derivation failed");
  }
  std::memcpy(serverKey_.data(), okm.data(), 32);
  std::memcpy(clientKey_.data(), okm.data() + 32, 32);
  std::memcpy(signKey_.data(), okm.data() + 64, 32);
  OPENSSL_cleanse(okm.data(), okm.size());

  auto expected = hmac(serverKey_, "server", transcriptHash_.data(), transcriptHash_.size());
  if (!expected) return failure("could not compute the server confirmation");
  if (CRYPTO_memcmp(expected->data(), mac, 32) != 0) return failure("server confirmation does not match");

  auto confirm = hmac(clientKey_, "client", transcriptHash_.data(), transcriptHash_.size());
  if (!confirm) return failure("could not compute the client confirmation");
  Bytes out = header(kConfirm);
  append(out, clientPublic_.data(), clientPublic_.size());
  append(out, confirm->data(), confirm->size());
  state_ = State::kAwaitReady;
  return Step{kSend, std::move(out)};
}

StatusOr<SigningSession::Step> SigningSession::onReady(std::string_view m) {
  // header(5) | session id(16) | mac(32)
  if (!hasHeader(m, kSessionReady) || m.size() != 5 + kSessionIdBytes + 32) return failure("ready message malformed");
  const auto* b = reinterpret_cast<const uint8_t*>(m.data());
  auto expected = hmac(serverKey_, "ready", transcriptHash_.data(), transcriptHash_.size(), b + 5, kSessionIdBytes);
  if (!expected) return failure("could not compute the ready confirmation");
  if (CRYPTO_memcmp(expected->data(), b + 5 + kSessionIdBytes, 32) != 0) return failure("ready confirmation does not match");
  std::memcpy(sessionId_.data(), b + 5, kSessionIdBytes);
  state_ = State::kReady;
  return Step{kReady, {}};
}

StatusOr<std::vector<uint8_t>> SigningSession::sign(std::string_view data) const {
  if (state_ != State::kReady) return failedPreconditionError("the session is not set up");
  auto mac = hmac(signKey_, "", reinterpret_cast<const uint8_t*>(data.data()), data.size());
  if (!mac) return internalError("could not compute the signature");
  std::vector<uint8_t> out(sessionId_.begin(), sessionId_.end());
  append(out, mac->data(), mac->size());
  return out;
}

}  // namespace plat
