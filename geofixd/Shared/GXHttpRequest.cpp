#include "geofixd/Shared/GXHttpRequest.h"

#include <utility>

#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Daemon/Intersilo/GXTimer.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXPowerAssertion.h"
#include "platform/clock/Clock.h"
#include "platform/http/HttpSession.h"

namespace {

constexpr const char* kCategory = "HttpRequest";

template <class F>
void logRecord(int level, const char* function, const char* message, F&& members) {
  GX::Log::writeRecord(kCategory, level, function, 0, message, std::forward<F>(members));
}

void logRecord(int level, const char* function, const char* message) {
  logRecord(level, function, message, [](GX::Log::JSON::object_ostream&) {});
}

}  // namespace

GXHttpRequest::GXHttpRequest(std::shared_ptr<GXSilo> silo, ResponseCallback responseCallback,
                             DataCallback dataCallback, void* context)
    : fSilo(std::move(silo)), fResponseCallback(responseCallback), fDataCallback(dataCallback), fContext(context) {
  GXASSERT(fSilo != nullptr);
  GXASSERT(fDataCallback != nullptr);
}

GXHttpRequest::~GXHttpRequest() {
  cancel();
  if (fRequestTimer) fRequestTimer->invalidate();
  clearConditionalRequirements();
}

bool GXHttpRequest::isInProgress() { return fRequest.has_value() || fResponse.has_value() || fReadStreamCreated; }

bool GXHttpRequest::setup(const char* url, int type, const std::string* body) {
  std::string logged = std::exchange(fPendingLoggedUrl, std::string());
  if (type != kPost && type != kGet) {
    logRecord(kGXLogError, __PRETTY_FUNCTION__, "Unknown Http request method.",
              [&](auto& r) { r.write("type", int32_t{type}); });
    return false;
  }
  if (isInProgress()) {
    logRecord(kGXLogError, __PRETTY_FUNCTION__, "Request already in progress.");
    return false;
  }
  // The URL is copied once into the request (built in place); the logged
  // form, when none was given, goes into fUrl's room from the last exchange.
  plat::HttpRequestSpec& spec = fRequest.emplace();
  spec.url = url != nullptr ? url : "";
  const std::string& shown = logged.empty() ? spec.url : logged;
  if (!plat::HttpTransfer::checkUrl(spec.url).ok()) {
    logRecord(kGXLogError, __PRETTY_FUNCTION__, "Could not create URL from string.",
              [&](auto& r) { r.write("url", shown); });
    fRequest.reset();
    return false;
  }
  if (type == kPost) spec.method = "POST";  // a request's default is GET
  if (body != nullptr) spec.body = *body;
  logRecord(kGXLogStatus, __PRETTY_FUNCTION__, "Request setup complete", [&](auto& r) { r.write("url", shown); });
  if (logged.empty()) {
    fUrl.assign(spec.url);
  } else {
    fUrl = std::move(logged);
  }
  return true;
}

bool GXHttpRequest::setInfoField(const std::string& name, const std::string& value) {
  if (!fRequest) {
    logRecord(kGXLogError, __PRETTY_FUNCTION__, "No Http Request created. Can't set info field");
    return false;
  }
  if (fReadStreamCreated) {
    logRecord(kGXLogError, __PRETTY_FUNCTION__, "Read stream already created, cannot set info field");
    return false;
  }
  for (auto& f : fRequest->headers) {
    if (f.name == name) {
      f.value = value;
      return true;
    }
  }
  fRequest->headers.push_back({name, value});
  return true;
}

bool GXHttpRequest::setStreamProperty(const std::string& key, bool value) {
  if (!fRequest) {
    logRecord(kGXLogError, __PRETTY_FUNCTION__, "Could not create http request stream.",
              [&](auto& r) { r.write("url", fUrl); });
    return false;
  }
  fReadStreamCreated = true;
  if (key == kZFStreamPropertyHTTPShouldAutoredirect) {
    fRequest->followRedirects = value;
  } else if (key != kZFStreamPropertyNoCellular && key != kZFStreamPropertyHTTPUseSystemProxySettings) {
    logRecord(kGXLogWarning, __PRETTY_FUNCTION__, "Unknown stream property ignored.",
              [&](auto& r) { r.write("key", key); });
  }
  return true;
}

void GXHttpRequest::setConditionalRequirements(unsigned startTime, unsigned duration, unsigned workloadInBytes,
                                               bool requiresPower) {
  clearConditionalRequirements();
  logRecord(kGXLogStatus, __PRETTY_FUNCTION__, "Setting conditional requirements.", [&](auto& r) {
    r.write("startTime", uint32_t{startTime}, "duration", uint32_t{duration}, "workloadInBytes",
            uint32_t{workloadInBytes});
  });
  fConditionalRequirements = std::make_unique<GXNameValuePair>();
  GXNameValuePair& d = *fConditionalRequirements;
  if (!d.set(kGXConditionalWorkloadInBytes, static_cast<int>(workloadInBytes))) {
    logRecord(kGXLogError, __PRETTY_FUNCTION__, "Could not set workload requirement.");
  }
  const double start = GXCommonGetCurrentReferenceTime() + startTime;
  if (!d.set(kGXConditionalTimeWindowStartTime, start)) {
    logRecord(kGXLogError, __PRETTY_FUNCTION__, "Could not set time window start time requirement.");
  }
  if (!d.set(kGXConditionalStartInSeconds, static_cast<int>(startTime))) {
    logRecord(kGXLogError, __PRETTY_FUNCTION__, "Could not set start in seconds requirement.");
  }
  if (!d.set(kGXConditionalTimeWindowDuration, static_cast<int>(duration))) {
    logRecord(kGXLogError, __PRETTY_FUNCTION__, "Could not set duration requirement.");
  }
  d.set(kGXConditionalPowerPluggedIn, requiresPower);
}

void GXHttpRequest::clearConditionalRequirements() {
  logRecord(kGXLogStatus, __PRETTY_FUNCTION__, "Clearing conditional requirements.");
  fConditionalRequirements.reset();
}

bool GXHttpRequest::send(double timeoutInterval) {
  fPowerAssertion.reset();
  if (fNeedsPowerAssertion) {
    fPowerAssertion = std::make_unique<GXPowerAssertion>("GXHttpRequest", reinterpret_cast<uintptr_t>(this),
                                                         3.0 * timeoutInterval);
  }
  // Read once: the time-out and the stream's opening count from it.
  const double now = GXCommonGetCurrentReferenceTime();
  logRecord(kGXLogStatus, __PRETTY_FUNCTION__, "Configuring timeout inverval.",
            [&](auto& r) { r.write("timeoutInterval", timeoutInterval); });
  if (timeoutInterval > 0) {
    fStartTime = GXCommonGetMachAbsoluteTimeSeconds();
    // One timer for the request's life. It stays armed across exchanges and
    // is armed again only when it would fire after this exchange's deadline:
    // one that fires for an earlier exchange waits on for this one's.
    if (!fRequestTimer) {
      fRequestTimer = fSilo->newTimer();
      fRequestTimer->setHandler([this] { onRequestTimer(); });
    }
    // As the timer reads it: one beyond the clock's horizon never comes.
    fDeadline = plat::Clock::deadlineForReference(now + timeoutInterval);
    if (fDeadline < fTimerArmedFor) armRequestTimer();
  } else {
    logRecord(kGXLogError, __PRETTY_FUNCTION__, "Timeout interval <= 0.",
              [&](auto& r) { r.write("timoutInterval", timeoutInterval); });
  }
  if (fPowerAssertion && fPowerAssertion->refCount() == 0) {
    logRecord(kGXLogStatus, __PRETTY_FUNCTION__, "Taking power assertion\n");
    fPowerAssertion->takePowerAssertion("send");
  }
  if (!fRequest) {
    logRecord(kGXLogError, __PRETTY_FUNCTION__, "Failed to create Http request stream.",
              [&](auto& r) { r.write("url", fUrl); });
    cancel();
    return false;
  }
  fReadStreamCreated = true;
  fLastEventTime = now;

  logRecord(kGXLogStatus, __PRETTY_FUNCTION__, "Applied network conditional requirements.");
  if (fConditionalRequirements) {
    fConditionalRequirements->printCSV("fConditionalRequirements");
    int start = -1;
    int duration = -1;
    fConditionalRequirements->get(kGXConditionalStartInSeconds, start, -1);
    fConditionalRequirements->get(kGXConditionalTimeWindowDuration, duration, -1);
    logRecord(kGXLogStatus, __PRETTY_FUNCTION__, "Http request created.",
              [&](auto& r) { r.write("start", int32_t{start}, "duration", int32_t{duration}); });
  }

  if (!fExecutor) {
    // The events enter the silo on the reactor's thread when the silo is
    // idle (no hand-off to a worker and back), queued into it otherwise.
    // Made once: each exchange's transfer holds it.
    std::weak_ptr<GXSilo> weakSilo = fSilo;
    fExecutor = std::make_shared<const plat::HttpExecutor>([weakSilo](std::function<void()> task) {
      if (auto silo = weakSilo.lock()) silo->runHereOrAsync(std::move(task));
    });
  }
  // Each function built in place (no temporary assigned over an empty one).
  // The connection's event only writes its record: asked for only when
  // records of its level are kept, since each costs the transfer a task
  // into the silo of its own.
  plat::HttpTransferEvents events{
      .onConnected = GXLogIsEnabled(kCategory, kGXLogStatus)
                         ? std::function<void()>([this, timeoutInterval] { onConnected(timeoutInterval); })
                         : nullptr,
      .onHead = nullptr,
      .onData = [this](std::string_view chunk) { onData(chunk); },
      .onComplete = [this](plat::HttpCompletion& c) { onComplete(c); },
      .onChallenge = nullptr,
  };
  // The message is the transfer's from here on (no field can be set once
  // the stream exists); fRequest stays as the mark of the exchange.
  auto transfer = plat::HttpTransfer::start(plat::HttpSession::shared(), std::move(*fRequest), fExecutor,
                                            std::move(events));
  if (!transfer.ok()) {
    // Nothing would ever end this exchange: give up at once.
    logRecord(kGXLogError, __PRETTY_FUNCTION__, "Could not open read stream.", [&](auto& r) {
      r.write("url", fUrl, "error", transfer.status().toString());
    });
    cancel();
    return false;
  }
  fReadStream = std::move(transfer).value();
  logRecord(kGXLogStatus, __PRETTY_FUNCTION__, "Sending request.", [&](auto& r) { r.write("url", fUrl); });
  return true;
}

void GXHttpRequest::onConnected(double timeoutInterval) {
  fSilo->assertInside();
  logRecord(kGXLogStatus, __PRETTY_FUNCTION__, "Http connection successfully established.", [&](auto& r) {
    r.write("url", fUrl, "timeoutInterval", timeoutInterval, "needsPowerAssertion", fNeedsPowerAssertion);
  });
}

void GXHttpRequest::onData(std::string_view chunk) {
  fSilo->assertInside();
  const double now = GXCommonGetCurrentReferenceTime();
  const double elapsed = now - fLastEventTime;
  float rate = (!chunk.empty() && elapsed > 0) ? static_cast<float>(chunk.size() / elapsed) : 0.0f;
  logRecord(kGXLogStatus, __PRETTY_FUNCTION__, "Receiving Http response.",
            [&](auto& r) { r.write("url", fUrl, "rate", static_cast<double>(rate / 1024.0f)); });
  fDataCallback(this, reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size(), fContext);
  fLastEventTime = now;
}

void GXHttpRequest::onComplete(plat::HttpCompletion& completion) {
  fSilo->assertInside();
  if (completion.status.ok() && completion.head) {
    fResponse = std::move(completion.head);
    logRecord(kGXLogStatus, __PRETTY_FUNCTION__, "Http read complete.", [&](auto& r) { r.write("url", fUrl); });
  } else {
    logRecord(kGXLogWarning, __PRETTY_FUNCTION__, "Read error.", [&](auto& r) {
      r.write("url", fUrl, "errorCode", int32_t{completion.curlCode}, "errorDomain", "curl", "error",
              completion.status.message());
    });
  }
  responded();
}

void GXHttpRequest::armRequestTimer() {
  fTimerArmedFor = fDeadline;
  const double delay = std::chrono::duration<double>(fDeadline - plat::Clock::now()).count();
  fRequestTimer->setNextFireTime(GXCommonGetCurrentReferenceTime() + delay);
}

void GXHttpRequest::onRequestTimer() {
  fTimerArmedFor = plat::Clock::time_point::max();
  // No exchange waits for it any more.
  if (fDeadline == plat::Clock::time_point::max()) return;
  // Armed for an earlier exchange. The timer waits whole microseconds: a
  // deadline within one of now is due.
  const plat::Clock::time_point now = plat::Clock::now();
  if (fDeadline - now > std::chrono::microseconds(1)) {
    armRequestTimer();
    return;
  }
  logRecord(kGXLogWarning, __PRETTY_FUNCTION__, "Http request timed out. Cancelling download.",
            [&](auto& r) { r.write("url", fUrl); });
  const std::string url = fUrl;
  cancel();
  fUrl = url;  // for the response log; the owner sees no response
  responded();
  fUrl.clear();
}

void GXHttpRequest::responded() {
  logRecord(kGXLogStatus, __PRETTY_FUNCTION__, "Executing response.", [&](auto& r) {
    r.write("downloadTime", GXCommonGetMachAbsoluteTimeSeconds() - fStartTime, "url", fUrl);
  });
  fResponseCallback(this, fResponse ? &*fResponse : nullptr, fContext);
  cancel();
}

void GXHttpRequest::cancel() {
  fResponse.reset();
  fRequest.reset();
  if (fReadStream) {
    // Closing it only marks it on this thread (the reactor lets go of it),
    // so no task of the reactor's is needed just for the record.
    fReadStream->cancel();
    fReadStream.reset();
    logRecord(kGXLogStatus, __PRETTY_FUNCTION__, "Closed the read stream.", [&](auto& r) { r.write("url", fUrl); });
  }
  fReadStreamCreated = false;
  // The timer itself stays armed (see send).
  fDeadline = plat::Clock::time_point::max();
  if (fPowerAssertion) {
    if (fPowerAssertion->refCount() > 0) {
      logRecord(kGXLogStatus, __PRETTY_FUNCTION__, "Release power assertion.");
      fPowerAssertion->releasePowerAssertion();
    }
    fPowerAssertion.reset();
  }
  fUrl.clear();
}

bool GXHttpRequest::getInfoField(const std::string& name, std::string& value) {
  if (!fResponse) {
    logRecord(kGXLogWarning, __PRETTY_FUNCTION__, "No response headers available.",
              [&](auto& r) { r.write("url", fUrl); });
    return false;
  }
  std::optional<std::string> field = fResponse->field(name);
  if (!field) {
    logRecord(kGXLogStatus, __PRETTY_FUNCTION__, "Header field not found.", [&](auto& r) { r.write("field", name); });
    return false;
  }
  value = *field;
  return true;
}

bool GXHttpRequest::getDate(const std::string& name, double& absoluteTime) {
  std::string text;
  if (!getInfoField(name, text)) {
    logRecord(kGXLogError, __PRETTY_FUNCTION__, "Date field does not exist.");
    return false;
  }
  if (!GXCommonHttpDateToAbsoluteTime(text, absoluteTime)) {
    logRecord(kGXLogError, __PRETTY_FUNCTION__, "Could not convert date string to timestamp.",
              [&](auto& r) { r.write("date", text); });
    return false;
  }
  return true;
}

bool GXHttpRequest::getResponseDate(double& absoluteTime) { return getDate("Date", absoluteTime); }

bool GXHttpRequest::getLastModifiedDate(double& absoluteTime) { return getDate("Last-Modified", absoluteTime); }

void GXHttpRequest::writeJson(GX::Log::JSON::value_ostream& slot) const {
  GX::Log::JSON::object_ostream object = slot.object();
  object.write("url", fUrl);
}
