// plat::paireddevice::Registry: an in-process stand-in for the platform's
// paired-device registry. This platform has no paired watch: the registry
// of a process has no active device until a test pairs one.
//
// The active device has a pairing identifier (a UUID string), a local
// pairing data folder under the platform root
// ("/var/mobile/Library/DeviceRegistry/<pairing identifier>"), a system build
// version and a serial number. Pairing and unpairing are announced to the
// observers on the calling thread, outside the registry's lock; owners
// re-queue them into their own silo.
//
// Thread-safe.
//
//   auto& registry = plat::paireddevice::Registry::shared();
//   auto id = registry.addObserver([](bool paired) { ... });
//   if (auto device = registry.activeDevice()) use(device->pairingDataPath);
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace plat::paireddevice {

struct PairedDevice {
  std::string pairingID;
  std::string pairingDataPath;
  std::string systemBuildVersion;
  std::string serialNumber;
};

class Registry {
 public:
  static Registry& shared();

  std::optional<PairedDevice> activeDevice() const;
  std::optional<std::string> pairingID() const;

  using ObserverId = uint64_t;
  // `paired` is true for a pairing, false for an unpairing.
  ObserverId addObserver(std::function<void(bool paired)> callback);
  void removeObserver(ObserverId id);

  // ---- test controls ----
  // Pairs a new device (a fresh identifier; any active one is unpaired first).
  PairedDevice pair(const std::string& systemBuildVersion = "15R845", const std::string& serialNumber = "FH7WATCH01");
  // Sets the active device as given, with no announcement (a pairing that
  // existed before the process started).
  void setActiveDevice(std::optional<PairedDevice> device);
  void unpair();

 private:
  void announce(bool paired);

  mutable std::mutex mutex_;
  std::optional<PairedDevice> active_;
  std::map<ObserverId, std::function<void(bool)>> observers_;
  ObserverId next_ = 1;
};

}  // namespace plat::paireddevice
