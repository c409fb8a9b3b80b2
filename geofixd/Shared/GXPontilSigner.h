// GXPontilSigner: signs the bodies of outgoing collection requests.
//
// Before its first signature the signer sets up a session with the signing
// server (plat::SigningSession) in a short key exchange whose URLs come from
// the store's URL bag ("loc-" keys first); afterwards it signs each body
// locally. Signatures asked for during the exchange wait and are answered in
// order when it ends. A failed exchange logs "PONTIL: churn failure: signing
// disabled" and every queued and later signature of this signer is nil; its
// user replaces it after replaceAfter().
//
// Made and used in its user's silo; HTTP answers and the bag reach the
// signer in that silo, and every completion runs there, on the reactor's
// thread when an answer found the silo idle: completions must not wait for
// I/O (a sync into another silo is fine). Bag URLs and their
// redirects are https only; answers are capped at 64 KiB before they are
// parsed. Keys, device bytes and signatures are never logged. Destroying a
// signer with queued work answers each item with nil, in the silo.
//
//   auto signer = GXPontilSigner::initInSilo(silo);
//   signer->signDataWithCompletion(body, [](const GXPontilSigner::Signature& s) { submit(s); });
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/status/StatusOr.h"

class GXSilo;
namespace plat {
class HttpTransfer;
class SigningSession;
}  // namespace plat

class GXPontilSigner : public std::enable_shared_from_this<GXPontilSigner> {
 public:
  using Signature = std::optional<std::vector<uint8_t>>;
  using Completion = std::function<void(const Signature&)>;

  static constexpr size_t kMaxAnswerBytes = 64 * 1024;

  // Null when the device identifier cannot be read.
  static std::shared_ptr<GXPontilSigner> initInSilo(std::shared_ptr<GXSilo> silo);
  ~GXPontilSigner();

  void signDataWithCompletion(std::string data, Completion completion);
  double replaceAfter() const { return replaceAfter_; }

  // The data under `key` of a property-list answer; parsed says whether the
  // bytes were a property list at all (for the "dict:Y/N" of the logs).
  static std::optional<std::vector<uint8_t>> extractData(const std::string& answer, const char* key, bool& parsed);

 private:
  struct WorkItem {
    std::string dataIn;
    Completion hdlr;
  };
  GXPontilSigner() = default;

  void initializePontilWithCompletion(std::function<void(bool)> completion);
  void churnPontilExchangeDataWithCompletion(std::vector<uint8_t> data, std::function<void(bool)> completion);
  void doSigningWhenReady();
  // One HTTPS exchange with the signing server; the body (at most
  // kMaxAnswerBytes) or the failure reaches `done` in the silo.
  void fetch(const std::string& url, const std::string* body, std::function<void(plat::StatusOr<std::string>)> done);

  std::shared_ptr<GXSilo> silo_;
  std::vector<WorkItem> worklist_;
  bool keyExchangeStarted_ = false;
  bool keyExchangeComplete_ = false;
  std::vector<uint8_t> hardwareInfo_;
  std::unique_ptr<plat::SigningSession> session_;
  std::string pontilVersion_;
  std::string pontilCertURL_;
  std::string pontilExchangeURL_;
  double replaceAfter_ = 0;
  std::unique_ptr<plat::HttpTransfer> transfer_;
};
