#include "platform/telephony/TelephonyServer.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "platform/paths/Paths.h"

namespace plat::telephony {

namespace {
std::atomic<int> gLiveWakeAssertions{0};
}

WakeAssertion::WakeAssertion(std::string name) : fName(std::move(name)) { ++gLiveWakeAssertions; }
WakeAssertion::~WakeAssertion() { --gLiveWakeAssertions; }
int WakeAssertion::liveCount() { return gLiveWakeAssertions.load(); }

std::shared_ptr<WakeAssertion> TelephonyConnection::createWakeAssertion(const std::string& name) const {
  if (!TelephonyServer::shared().isRunning()) return nullptr;
  return std::make_shared<WakeAssertion>(name);
}

TelephonyServer& TelephonyServer::shared() {
  static TelephonyServer* server = new TelephonyServer();
  return *server;
}

static bool safeName(const std::string& name) {
  if (name.empty() || name.size() > 128 || name[0] == '.') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
  });
}

bool TelephonyServer::start(const std::string& recording) {
  TelephonyRecording loaded;
  std::vector<std::string> problems;
  bool ok = false;
  if (!recording.empty()) {
    // The name comes from settings: keep it a plain file name in the folder.
    if (safeName(recording)) {
      ok = TelephonyRecording::load(paths::map(std::string(kRecordingsDirectory) + "/" + recording + ".plist"), loaded,
                                    problems);
    } else {
      problems.push_back("recording name '" + recording + "' rejected");
    }
  }
  if (!ok) ok = TelephonyRecording::load(GX_TELEPHONY_DEFAULT_RECORDING, loaded, problems);
  for (const std::string& problem : problems) std::fprintf(stderr, "telephony recording: %s\n", problem.c_str());
  std::vector<std::shared_ptr<TelephonyConnection>> connections;
  {
    std::lock_guard<std::mutex> lock(fMutex);
    fRecording = std::move(loaded);
    fTime = 0;
    if (fRunning) return ok;
    fRunning = true;
    for (auto& weak : fConnections)
      if (auto c = weak.lock()) connections.push_back(c);
  }
  for (auto& c : connections) c->deliver(kDaemonReadyNotification, nullptr);
  return ok;
}

void TelephonyServer::stop() {
  std::vector<std::shared_ptr<TelephonyConnection>> connections;
  {
    std::lock_guard<std::mutex> lock(fMutex);
    if (!fRunning) return;
    fRunning = false;
    for (auto& weak : fConnections)
      if (auto c = weak.lock()) connections.push_back(c);
  }
  for (auto& c : connections) c->deliver(kConnectionInvalidatedNotification, nullptr);
}

bool TelephonyServer::isRunning() const {
  std::lock_guard<std::mutex> lock(fMutex);
  return fRunning;
}

void TelephonyServer::setTime(double seconds) {
  std::lock_guard<std::mutex> lock(fMutex);
  fTime = seconds;
}

void TelephonyServer::post(const std::string& name, ValueRef info) {
  std::vector<std::shared_ptr<TelephonyConnection>> connections;
  {
    std::lock_guard<std::mutex> lock(fMutex);
    if (!fRunning) return;
    for (auto& weak : fConnections)
      if (auto c = weak.lock()) connections.push_back(c);
  }
  for (auto& c : connections)
    if (c->isRegistered(name)) c->deliver(name, info);
}

bool TelephonyServer::copyCellMonitor(ValueRef& cells) const {
  std::lock_guard<std::mutex> lock(fMutex);
  if (!fRunning) return false;
  cells = fRecording.cellsAt(fTime)->deepCopy();
  return true;
}

bool TelephonyServer::copyRegistration(std::string& status, std::string& technology) const {
  std::lock_guard<std::mutex> lock(fMutex);
  if (!fRunning) return false;
  status = fRecording.registrationStatus;
  technology = fRecording.radioTechnology;
  return true;
}

void TelephonyServer::attach(const std::shared_ptr<TelephonyConnection>& connection) {
  std::lock_guard<std::mutex> lock(fMutex);
  std::erase_if(fConnections, [](const std::weak_ptr<TelephonyConnection>& w) { return w.expired(); });
  fConnections.push_back(connection);
}

std::shared_ptr<TelephonyConnection> TelephonyConnection::create(Callback callback) {
  TelephonyServer& server = TelephonyServer::shared();
  if (!server.isRunning()) return nullptr;
  std::shared_ptr<TelephonyConnection> connection(new TelephonyConnection(std::move(callback)));
  server.attach(connection);
  return connection;
}

bool TelephonyConnection::registerNotification(const std::string& name) {
  std::lock_guard<std::mutex> lock(fMutex);
  if (std::find(fNames.begin(), fNames.end(), name) == fNames.end()) fNames.push_back(name);
  return true;
}

bool TelephonyConnection::unregisterNotification(const std::string& name) {
  std::lock_guard<std::mutex> lock(fMutex);
  std::erase(fNames, name);
  return true;
}

bool TelephonyConnection::isRegistered(const std::string& name) const {
  std::lock_guard<std::mutex> lock(fMutex);
  return std::find(fNames.begin(), fNames.end(), name) != fNames.end();
}

bool TelephonyConnection::copyCellMonitor(ValueRef& cells, bool& valid) const {
  valid = false;
  if (!TelephonyServer::shared().copyCellMonitor(cells)) return false;
  valid = true;
  return true;
}

bool TelephonyConnection::copyRegistration(std::string& status, std::string& technology) const {
  return TelephonyServer::shared().copyRegistration(status, technology);
}

void TelephonyConnection::deliver(const std::string& name, ValueRef info) {
  if (fCallback) fCallback(name, info);
}

}  // namespace plat::telephony
