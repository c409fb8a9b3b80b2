// SigningSession: the request-signing library's session with the signing
// server (docs/protocol.md, "Request signing").
//
// The key exchange authenticates the server and binds the session to the
// device: the server's setup certificate must chain to an anchor of
// kAnchorsPath (under the root; none built in, the file counts only when it
// is root- or owner-owned and not writable by others), both sides make
// ephemeral X25519 keys, the server signs the transcript with the setup
// certificate's key, keys come from HKDF-SHA256 salted with the device bytes,
// and each side proves them with an HMAC that the other compares in
// constant time. A signature is the session id followed by HMAC-SHA256 of
// the data under the session's signing key.
//
// exchange() is fed the setup certificate first, then each answer of the
// server; it answers kSend with bytes for the server, or kReady when the
// session can sign. Any error ends the session (it cannot sign). Inputs are
// outside bytes: every length is checked before use. Keys never leave the
// object and are cleansed when it is destroyed. Not thread-safe: one owner.
//
//   auto s = plat::SigningSession::start(deviceBytes);
//   auto step = s->exchange(certificateDer);   // kSend: POST step->output
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status/StatusOr.h"

typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;

namespace plat {

class SigningSession {
 public:
  static constexpr const char* kAnchorsPath = "/etc/signing/anchors.pem";
  static constexpr size_t kMaxDeviceBytes = 20;
  static constexpr size_t kSessionIdBytes = 16;
  static constexpr size_t kSignatureBytes = kSessionIdBytes + 32;

  enum StepStatus : int { kReady = 0, kSend = 1 };
  struct Step {
    int status = kSend;
    std::vector<uint8_t> output;
  };

  // anchorsPath: a mapped path (default: paths::map(kAnchorsPath)).
  static StatusOr<std::unique_ptr<SigningSession>> start(std::vector<uint8_t> deviceBytes,
                                                         std::string anchorsPath = "");
  ~SigningSession();
  SigningSession(const SigningSession&) = delete;
  SigningSession& operator=(const SigningSession&) = delete;

  StatusOr<Step> exchange(std::string_view input);
  bool ready() const { return state_ == State::kReady; }
  StatusOr<std::vector<uint8_t>> sign(std::string_view data) const;

 private:
  enum class State { kAwaitCertificate, kAwaitServerKey, kAwaitReady, kReady, kFailed };
  SigningSession() = default;
  StatusOr<Step> onCertificate(std::string_view der);
  StatusOr<Step> onServerKey(std::string_view message);
  StatusOr<Step> onReady(std::string_view message);

  State state_ = State::kAwaitCertificate;
  std::vector<uint8_t> device_;
  std::string anchorsPath_;
  X509* certificate_ = nullptr;
  EVP_PKEY* ephemeral_ = nullptr;
  std::vector<uint8_t> hello_;  // the first message, start of the transcript
  std::array<uint8_t, 32> clientPublic_{};
  std::array<uint8_t, 32> transcriptHash_{};
  std::array<uint8_t, 32> serverKey_{};
  std::array<uint8_t, 32> clientKey_{};
  std::array<uint8_t, 32> signKey_{};
  std::array<uint8_t, kSessionIdBytes> sessionId_{};
};

}  // namespace plat
