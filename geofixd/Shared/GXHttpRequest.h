// GXHttpRequest: one HTTP exchange at a time for a service in its silo.
//
// The owner builds a GET or POST (setup, setInfoField, setStreamProperty),
// sends it with a time-out, receives the body chunk by chunk through its data
// callback and, once per exchange, the response (or none, for a read error or
// a time-out) through its response callback; right after that callback
// returns the request cancels itself and is idle again. An owner's cancel()
// produces no callback.
//
// Every public operation and both callbacks run in the owner's silo. The
// transfer itself runs on the process's reactor (plat::HttpTransfer); its
// events enter the silo in order (connection, chunks, end): at once on the
// reactor's thread when the silo is idle, queued into it otherwise. So the
// owner's callbacks must not wait for I/O themselves (a sync into another
// silo is fine). The time-out is a timer of the silo (kept armed between
// exchanges; on firing it checks the running exchange's deadline). With fNeedsPowerAssertion the
// exchange holds a power assertion with a time-out of three times the
// request's.
//
// Conditional connection requirements are kept and logged; Linux's HTTP
// stack has nothing to defer a connection by, so they are not honoured. The
// stream properties "no cellular" has no Linux form and does nothing; proxies
// are the environment's (libcurl's own rules).
//
//   GXHttpRequest request(silo, &Owner::onResponse, &Owner::onData, owner);
//   request.setup("https://example.test/file", GXHttpRequest::kGET, nullptr);
//   request.setStreamProperty(kZFStreamPropertyHTTPShouldAutoredirect, true);
//   request.send(30.0);
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "geofixd/Shared/GXJsonLogWriter.h"
#include "geofixd/Shared/GXNameValuePair.h"
#include "platform/clock/Clock.h"
#include "platform/http/HttpTransfer.h"

class GXSilo;
class GXTimer;
class GXPowerAssertion;

// Stream properties (boolean values).
inline constexpr const char* kZFStreamPropertyHTTPShouldAutoredirect = "kZFStreamPropertyHTTPShouldAutoredirect";
inline constexpr const char* kZFStreamPropertyNoCellular = "kZFStreamPropertyNoCellular";
inline constexpr const char* kZFStreamPropertyHTTPUseSystemProxySettings =
    "kZFStreamPropertyHTTPUseSystemProxySettings";

// Keys of the conditional requirements dictionary.
inline constexpr const char* kGXConditionalWorkloadInBytes = "kZFConditionalConnectionRequirementWorkloadInBytes";
inline constexpr const char* kGXConditionalTimeWindowStartTime = "kZFConditionalConnectionRequirementTimeWindowStartTime";
inline constexpr const char* kGXConditionalTimeWindowDuration = "kZFConditionalConnectionRequirementTimeWindowDuration";
inline constexpr const char* kGXConditionalPowerPluggedIn = "kZFConditionalConnectionRequirementPowerPluggedIn";
inline constexpr const char* kGXConditionalStartInSeconds = "kConditionalConnectionRequirementTimeWindowStartInSeconds";

class GXHttpRequest {
 public:
  enum RequestType { kPost = 0, kGet = 1 };

  // response: the response header, or null when the exchange failed or timed out.
  using ResponseCallback = void (*)(GXHttpRequest* request, const plat::HttpResponseHead* response, void* context);
  using DataCallback = void (*)(GXHttpRequest* request, const uint8_t* bytes, size_t count, void* context);

  // The data callback is required: a body must go somewhere.
  GXHttpRequest(std::shared_ptr<GXSilo> silo, ResponseCallback responseCallback, DataCallback dataCallback,
                void* context);

  // Virtual operations, in table order.
  virtual ~GXHttpRequest();
  virtual bool isInProgress();
  // type is kPost or kGet; body may be null.
  virtual bool setup(const char* url, int type, const std::string* body);
  virtual bool send(double timeoutInterval);
  virtual void cancel();

  bool setInfoField(const std::string& name, const std::string& value);
  bool setStreamProperty(const std::string& key, bool value);
  void setConditionalRequirements(unsigned startTime, unsigned duration, unsigned workloadInBytes,
                                  bool requiresPower);
  void clearConditionalRequirements();

  // Inside the response callback only.
  bool getInfoField(const std::string& name, std::string& value);
  bool getDate(const std::string& name, double& absoluteTime);
  bool getResponseDate(double& absoluteTime);
  bool getLastModifiedDate(double& absoluteTime);

  // The form of the next setup's URL that logs and url() show, for a URL
  // that carries a secret; the setup takes it and clears it.
  void setLoggedUrl(std::string text) { fPendingLoggedUrl = std::move(text); }
  // The URL as logs show it.
  const std::string& url() const { return fUrl; }
  const GXNameValuePair* conditionalRequirements() const { return fConditionalRequirements.get(); }
  // {"url": fUrl}
  void writeJson(GX::Log::JSON::value_ostream& slot) const;

  bool fNeedsPowerAssertion = false;

 private:
  void onConnected(double timeoutInterval);
  void onData(std::string_view chunk);
  void onComplete(plat::HttpCompletion& completion);
  void onRequestTimer();
  void armRequestTimer();
  void responded();

  std::shared_ptr<GXSilo> fSilo;
  ResponseCallback fResponseCallback;
  DataCallback fDataCallback;
  void* fContext;
  std::string fUrl;
  std::string fPendingLoggedUrl;
  std::shared_ptr<GXTimer> fRequestTimer;
  // The running exchange's time-out, and when the timer fires (max: none).
  plat::Clock::time_point fDeadline = plat::Clock::time_point::max();
  plat::Clock::time_point fTimerArmedFor = plat::Clock::time_point::max();
  std::optional<plat::HttpRequestSpec> fRequest;
  plat::SharedHttpExecutor fExecutor;
  std::optional<plat::HttpResponseHead> fResponse;
  // The read stream: made by send or by the first stream property.
  bool fReadStreamCreated = false;
  std::unique_ptr<plat::HttpTransfer> fReadStream;
  double fLastEventTime = -1.0;
  double fStartTime = -1.0;
  std::unique_ptr<GXNameValuePair> fConditionalRequirements;
  std::unique_ptr<GXPowerAssertion> fPowerAssertion;
};
