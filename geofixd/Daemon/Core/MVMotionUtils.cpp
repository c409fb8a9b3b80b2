#include "geofixd/Daemon/Core/MVMotionUtils.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "geofixd/Daemon/Core/GXConnectionClient.h"
#include "geofixd/Daemon/Core/GXConnectionMessage.h"
#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "geofixd/Daemon/Utilities/GXSettings.h"
#include "geofixd/Shared/GXLog.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/Motion/GXMotionCore.h"
#include "platform/bundle/Bundle.h"
#include "platform/consent/AccessChangeWatch.h"
#include "platform/dispatch/SerialQueue.h"

namespace {

constexpr const char* kService = "com.zarvo.geofixd.registration";
constexpr const char* kRegistrationMessage = "kGXConnectionMessageRegistration";
constexpr const char* kQueueLabel = "com.zarvo.Kinetra.MVMotionUtils.MessageQueue";
constexpr const char* kActivityEntitlement = "com.zarvo.geofixd.activity";
constexpr const char* kAvailableKey = "MVAvailable";
constexpr const char* kLogFolder = "Kinetra";
constexpr const char* kLogFile = "Kinetra.log";

// A one-shot signal whose waiter may give up; shared with the handler so a
// late handler finds it alive.
class Signal {
 public:
  void raise() {
    std::lock_guard<std::mutex> lock(mutex_);
    raised_ = true;
    cv_.notify_all();
  }
  bool wait(double seconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return raised_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool raised_ = false;
};

struct Platform {
  std::mutex mutex;
  MVMotionUtils::EntitlementReader entitlements;
  MVMotionUtils::ConsentService consent = MVMotionUtils::pendingConsentService();
  double consentTimeout = MVMotionUtils::kConsentTimeoutSeconds;
  bool asked = false;
};

Platform& platform() {
  static Platform p;
  return p;
}

}  // namespace

plat::ValueRef MVMotionUtils::sendMessageWithReplySync(const std::shared_ptr<GXConnectionMessage>& message) {
  auto queue = plat::SerialQueue::create(kQueueLabel);
  auto client = std::make_unique<GXConnectionClient>(kService, queue, kRegistrationMessage);
  // This thread reads its reply itself; without a connection the answer is
  // an empty reply at once.
  auto reply = client->sendMessageWithReplyAndWait(message, kReplyTimeoutSeconds);
  plat::ValueRef result;
  if (!reply) {
    GXLOG_ERROR("Timeout (after 5 seconds) occurred during wait!\n");
  } else if (*reply) {
    result = (*reply)->getObject();
  }
  client.reset();
  return result;
}

bool MVMotionUtils::sendMessageSync(const std::shared_ptr<GXConnectionMessage>& message, GXConnectionClient& client,
                                    double seconds, GXConnectionMessageHandler handler) {
  auto signal = std::make_shared<Signal>();
  client.sendMessageWithReply(message, [signal, handler](std::shared_ptr<GXConnectionMessage> reply) {
    if (handler) handler(reply);
    signal->raise();
  });
  return signal->wait(seconds);
}

bool MVMotionUtils::isMotionActivityEntitled() {
  EntitlementReader reader;
  {
    std::lock_guard<std::mutex> lock(platform().mutex);
    reader = platform().entitlements;
  }
  if (!reader) return false;
  auto value = reader(kActivityEntitlement);
  return value && *value && (*value)->is(plat::Kind::Boolean) && (*value)->boolValue();
}

void MVMotionUtils::kxpServiceMotionAccess() {
  ConsentService service;
  double timeout;
  {
    std::lock_guard<std::mutex> lock(platform().mutex);
    if (platform().asked) return;
    platform().asked = true;
    service = platform().consent;
    timeout = platform().consentTimeout;
  }
  if (isMotionActivityEntitled() || !service) return;
  auto signal = std::make_shared<Signal>();
  service([signal] { signal->raise(); });
  // Never forever: a consent service that does not answer must not hang
  // the caller.
  if (!signal->wait(timeout)) GXLOG_ERROR("KXPServiceMotionAccess timeouts!\n");
}

bool MVMotionUtils::featureAvailability(const char* feature) {
  auto reply = sendMessageWithReplySync(std::make_shared<GXConnectionMessage>(feature ? feature : ""));
  plat::ValueRef available = reply ? reply->entry(kAvailableKey) : nullptr;
  if (!available || !available->is(plat::Kind::Boolean)) {
    GXLOG_ERROR("Response invalid.\n");
    return false;
  }
  return available->boolValue();
}

void MVMotionUtils::setEntitlementReader(EntitlementReader reader) {
  std::lock_guard<std::mutex> lock(platform().mutex);
  platform().entitlements = std::move(reader);
}

MVMotionUtils::ConsentService MVMotionUtils::pendingConsentService() {
  return [](std::function<void()> answered) {
    double timeout;
    {
      std::lock_guard<std::mutex> lock(platform().mutex);
      timeout = platform().consentTimeout;
    }
    // The watch starts now, so an answer given while the thread starts
    // still counts. The thread ends with the wait; the caller's own bound
    // ends its side.
    auto watch = std::make_shared<plat::consent::AccessChangeWatch>();
    std::thread([watch, answered = std::move(answered), timeout] {
      if (watch->wait(timeout)) answered();
    }).detach();
  };
}

void MVMotionUtils::setConsentService(ConsentService service, double timeoutSeconds) {
  std::lock_guard<std::mutex> lock(platform().mutex);
  platform().consent = std::move(service);
  platform().consentTimeout = timeoutSeconds;
}

std::string MVMotionUtils::logDirectory() {
  std::string path = GXDaemonCache::getHomeDirectory("") + "/Library/Caches";
  auto bundle = plat::Bundle::main();
  if (bundle.ok() && !(*bundle)->identifier().empty()) path += "/" + (*bundle)->identifier();
  return path + "/" + kLogFolder;
}

void MVMotionUtils::setUpMVLogging() {
  const std::string directory = logDirectory();
  std::shared_ptr<GXSettings> settings = GXMotionCore::getSettings();
  GXPreferences::OtherPrefs& defaults = settings->defaults();
  defaults.set("BinaryLogDirectory", directory);
  defaults.set("LogFile", directory + "/" + kLogFile);
  defaults.set("LogBufferLevel", -1);
  defaults.set("LogConsoleLevel", -1);
  GXLog::instance()->setSettings(settings);
}
