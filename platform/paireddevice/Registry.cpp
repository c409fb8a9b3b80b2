#include "platform/paireddevice/Registry.h"

#include <cstdio>
#include <random>
#include <vector>

#include "platform/paths/Paths.h"

namespace plat::paireddevice {

namespace {
std::string newUUID() {
  std::random_device device;
  std::mt19937_64 engine((static_cast<uint64_t>(device()) << 32) ^ device());
  const uint64_t hi = engine(), lo = engine();
  char text[40];
  std::snprintf(text, sizeof text, "%08X-%04X-4%03X-%04X-%012llX", static_cast<unsigned>(hi >> 32),
                static_cast<unsigned>((hi >> 16) & 0xFFFF), static_cast<unsigned>(hi & 0x0FFF),
                static_cast<unsigned>(0x8000 | ((lo >> 48) & 0x3FFF)),
                static_cast<unsigned long long>(lo & 0xFFFFFFFFFFFFull));
  return text;
}
}  // namespace

Registry& Registry::shared() {
  static Registry& registry = *new Registry();
  return registry;
}

std::optional<PairedDevice> Registry::activeDevice() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return active_;
}

std::optional<std::string> Registry::pairingID() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!active_) return std::nullopt;
  return active_->pairingID;
}

Registry::ObserverId Registry::addObserver(std::function<void(bool)> callback) {
  std::lock_guard<std::mutex> lock(mutex_);
  const ObserverId id = next_++;
  observers_[id] = std::move(callback);
  return id;
}

void Registry::removeObserver(ObserverId id) {
  std::lock_guard<std::mutex> lock(mutex_);
  observers_.erase(id);
}

void Registry::announce(bool paired) {
  std::vector<std::function<void(bool)>> callbacks;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [id, callback] : observers_) callbacks.push_back(callback);
  }
  for (auto& callback : callbacks) callback(paired);
}

PairedDevice Registry::pair(const std::string& systemBuildVersion, const std::string& serialNumber) {
  unpair();
  PairedDevice device;
  device.pairingID = newUUID();
  device.pairingDataPath = plat::paths::map("/var/mobile/Library/DeviceRegistry/" + device.pairingID);
  device.systemBuildVersion = systemBuildVersion;
  device.serialNumber = serialNumber;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    active_ = device;
  }
  announce(true);
  return device;
}

void Registry::setActiveDevice(std::optional<PairedDevice> device) {
  std::lock_guard<std::mutex> lock(mutex_);
  active_ = std::move(device);
}

void Registry::unpair() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!active_) return;
    active_.reset();
  }
  announce(false);
}

}  // namespace plat::paireddevice
