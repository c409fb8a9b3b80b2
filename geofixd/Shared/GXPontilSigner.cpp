#include "geofixd/Shared/GXPontilSigner.h"

#include <openssl/crypto.h>

#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXDeviceIdentity.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/http/HttpSession.h"
#include "platform/http/HttpTransfer.h"
#include "platform/plist/Plist.h"
#include "platform/signing/SigningSession.h"
#include "platform/store/URLBag.h"

namespace {

std::string bagValue(const plat::URLBag& bag, const std::string& key) {
  if (auto v = bag.string("loc-" + key)) return *v;
  return bag.string(key).value_or("");
}

}  // namespace

std::shared_ptr<GXPontilSigner> GXPontilSigner::initInSilo(std::shared_ptr<GXSilo> silo) {
  GXUniqueDeviceIdBytes id;
  if (!getUniqueDeviceIdBytes(id)) {
    GXLOG_ERROR("PONTIL: could not derive hardware info for the session\n");
    return nullptr;
  }
  std::shared_ptr<GXPontilSigner> signer(new GXPontilSigner());
  signer->hardwareInfo_.assign(id.bytes, id.bytes + id.length);
  OPENSSL_cleanse(id.bytes, sizeof(id.bytes));
  signer->silo_ = std::move(silo);
  signer->replaceAfter_ = GXCommonGetCurrentReferenceTime() + 3600;
  return signer;
}

GXPontilSigner::~GXPontilSigner() {
  transfer_.reset();
  session_.reset();
  if (!hardwareInfo_.empty()) OPENSSL_cleanse(hardwareInfo_.data(), hardwareInfo_.size());
  // Queued work is answered, never dropped.
  for (WorkItem& item : worklist_) {
    silo_->async([hdlr = std::move(item.hdlr)] { hdlr(std::nullopt); });
  }
}

void GXPontilSigner::signDataWithCompletion(std::string data, Completion completion) {
  silo_->assertInside();
  GXASSERT(completion != nullptr);
  worklist_.push_back({std::move(data), std::move(completion)});
  if (keyExchangeComplete_) {
    doSigningWhenReady();
    return;
  }
  if (keyExchangeStarted_) return;
  keyExchangeStarted_ = true;
  GXASSERT(session_ == nullptr);
  std::weak_ptr<GXPontilSigner> weak = weak_from_this();
  initializePontilWithCompletion([weak](bool success) {
    auto self = weak.lock();
    if (!self) return;
    GXASSERT(success == (self->session_ != nullptr));
    self->keyExchangeComplete_ = true;
    self->doSigningWhenReady();
  });
}

void GXPontilSigner::initializePontilWithCompletion(std::function<void(bool)> completion) {
  std::weak_ptr<GXPontilSigner> weak = weak_from_this();
  auto finish = [weak, completion](bool success) {
    auto self = weak.lock();
    if (!self) return;
    if (!success) {
      GXLOG("Generic", kGXLogStatus, "PONTIL: churn failure: signing disabled\n");
      self->session_.reset();
    }
    completion(success);
  };
  auto session = plat::SigningSession::start(hardwareInfo_);
  if (!session.ok()) {
    GXLOG_ERROR("PONTIL: could not start a signing session: %d\n", static_cast<int>(session.status().code()));
    finish(false);
    return;
  }
  session_ = std::move(session).value();
  // The bag is read in the silo, as the store's answer would arrive.
  silo_->async([weak, finish] {
    auto self = weak.lock();
    if (!self) return;
    auto bag = plat::URLBag::load();
    if (!bag.ok()) {
      GXLOG("Generic", kGXLogStatus, "PONTIL: could not load store URL bag: %s\n", bag.status().message().c_str());
      finish(false);
      return;
    }
    self->pontilVersion_ = bagValue(*bag, "sign-sap-version");
    self->pontilCertURL_ = bagValue(*bag, "sign-sap-setup-cert");
    self->pontilExchangeURL_ = bagValue(*bag, "sign-sap-setup");
    self->fetch(self->pontilCertURL_, nullptr, [weak, finish](plat::StatusOr<std::string> answer) {
      auto self = weak.lock();
      if (!self) return;
      if (!answer.ok()) {
        GXLOG("Generic", kGXLogStatus, "PONTIL: signer cert download did fail, dude: %s\n",
              answer.status().message().c_str());
        finish(false);
        return;
      }
      bool parsed = false;
      auto cert = extractData(*answer, "sign-sap-setup-cert", parsed);
      if (!cert) {
        GXLOG("Generic", kGXLogStatus, "PONTIL: could not extract data from cert download (dict:%s)\n",
              parsed ? "Y" : "N");
        finish(false);
        return;
      }
      self->churnPontilExchangeDataWithCompletion(std::move(*cert), finish);
    });
  });
}

void GXPontilSigner::churnPontilExchangeDataWithCompletion(std::vector<uint8_t> data,
                                                          std::function<void(bool)> completion) {
  GXASSERT(session_ != nullptr);
  auto step = session_->exchange(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
  if (!step.ok()) {
    GXLOG_ERROR("PONTIL: exchange step failed: %d (%s)\n", static_cast<int>(step.status().code()),
                step.status().message().c_str());
    completion(false);
    return;
  }
  if (step->status == plat::SigningSession::kReady) {
    completion(true);
    return;
  }
  if (step->status != plat::SigningSession::kSend) {
    GXLOG_ERROR("PONTIL: exchange returned an unexpected status that is not an error: %d\n", step->status);
    completion(false);
    return;
  }
  auto dict = plat::Value::dictionary();
  dict->setEntry("sign-sap-setup-buffer", plat::Value::data(step->output.data(), step->output.size()));
  std::vector<uint8_t> xml;
  plat::plist::encode(*dict, plat::plist::Format::Xml, xml);
  const std::string body(xml.begin(), xml.end());
  std::weak_ptr<GXPontilSigner> weak = weak_from_this();
  fetch(pontilExchangeURL_, &body, [weak, completion](plat::StatusOr<std::string> answer) {
    auto self = weak.lock();
    if (!self) return;
    if (!answer.ok()) {
      GXLOG("Generic", kGXLogStatus, "PONTIL: exchange data up/download did fail, dude: %s\n",
            answer.status().message().c_str());
      completion(false);
      return;
    }
    bool parsed = false;
    auto next = extractData(*answer, "sign-sap-setup-buffer", parsed);
    if (!next) {
      GXLOG("Generic", kGXLogStatus, "PONTIL: could not extract data from exchange download (dict:%s)\n",
            parsed ? "Y" : "N");
      completion(false);
      return;
    }
    self->churnPontilExchangeDataWithCompletion(std::move(*next), completion);
  });
}

void GXPontilSigner::doSigningWhenReady() {
  GXASSERT(keyExchangeComplete_);
  std::vector<WorkItem> items = std::move(worklist_);
  worklist_.clear();
  for (WorkItem& item : items) {
    if (!session_) {
      item.hdlr(std::nullopt);
      continue;
    }
    auto signature = session_->sign(item.dataIn);
    if (!signature.ok()) {
      GXLOG_ERROR("PONTIL: signing failed: %d\n", static_cast<int>(signature.status().code()));
      item.hdlr(std::nullopt);
    } else {
      item.hdlr(*signature);
    }
  }
}

std::optional<std::vector<uint8_t>> GXPontilSigner::extractData(const std::string& answer, const char* key,
                                                                bool& parsed) {
  parsed = false;
  if (answer.size() > kMaxAnswerBytes) return std::nullopt;
  plat::ValueRef root = plat::plist::decode(answer.data(), answer.size());
  if (!root || !root->is(plat::Kind::Dictionary)) return std::nullopt;
  parsed = true;
  plat::ValueRef v = root->entry(key);
  if (!v || !v->is(plat::Kind::Data)) return std::nullopt;
  const auto& bytes = v->bytes();
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

void GXPontilSigner::fetch(const std::string& url, const std::string* body,
                           std::function<void(plat::StatusOr<std::string>)> done) {
  plat::HttpRequestSpec spec;
  spec.url = url;
  spec.httpsOnly = true;
  spec.followRedirects = true;
  spec.timeoutSeconds = 60;
  if (body != nullptr) {
    spec.method = "POST";
    spec.body = *body;
    spec.headers.push_back({"content-type", "application/x-zarvo-plist"});
  }
  struct Answer {
    std::string bytes;
    bool tooLarge = false;
  };
  auto answer = std::make_shared<Answer>();
  std::weak_ptr<GXPontilSigner> weak = weak_from_this();
  std::weak_ptr<GXSilo> weakSilo = silo_;
  plat::HttpTransferEvents events;
  events.onData = [answer](std::string_view chunk) {
    if (answer->tooLarge) return;
    if (answer->bytes.size() + chunk.size() > kMaxAnswerBytes) {
      answer->tooLarge = true;
      answer->bytes.clear();
      return;
    }
    answer->bytes.append(chunk);
  };
  events.onComplete = [weak, answer, done](const plat::HttpCompletion& c) {
    auto self = weak.lock();
    if (!self) return;
    self->transfer_.reset();
    if (!c.status.ok()) {
      done(c.status);
    } else if (answer->tooLarge) {
      done(plat::outOfRangeError("answer larger than " + std::to_string(kMaxAnswerBytes) + " bytes"));
    } else {
      done(std::move(answer->bytes));
    }
  };
  auto transfer = plat::HttpTransfer::start(
      plat::HttpSession::shared(), std::move(spec),
      // Answers enter the silo on the reactor's thread when it is idle.
      [weakSilo](std::function<void()> task) {
        if (auto silo = weakSilo.lock()) silo->runHereOrAsync(std::move(task));
      },
      std::move(events));
  if (!transfer.ok()) {
    plat::Status failure = transfer.status();
    silo_->async([done, failure] { done(failure); });
    return;
  }
  transfer_ = std::move(transfer).value();
}
