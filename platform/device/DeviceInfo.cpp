#include "platform/device/DeviceInfo.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/utsname.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <vector>

#include "platform/files/Files.h"
#include "platform/paths/Paths.h"
#include "platform/plist/Plist.h"

namespace plat::device {
namespace {

// Keys the derivation of the simulated identifier so that it cannot be
// traced back to the host's machine id (which is meant to stay private).
constexpr std::string_view kUniqueIdLabel = "tvplatform.device.unique-id";

void freezeAll(const ValueRef& v) {
  if (!v) return;
  if (v->is(Kind::Dictionary)) {
    for (const auto& [key, child] : v->entries()) freezeAll(child);
  } else if (v->is(Kind::Array) || v->is(Kind::Set)) {
    for (const auto& child : v->elements()) freezeAll(child);
  }
  v->freeze();
}

std::string readMachineId() {
  std::ifstream in("/etc/machine-id");
  std::string id;
  if (!(in >> id) || id.size() != 32) return {};
  for (char c : id) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
  }
  return id;
}

void addSimulatedIdentifier(const ValueRef& dict) {
  std::string machineId = readMachineId();
  if (machineId.empty()) return;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  if (!HMAC(EVP_sha256(), kUniqueIdLabel.data(), static_cast<int>(kUniqueIdLabel.size()),
            reinterpret_cast<const unsigned char*>(machineId.data()), machineId.size(), digest,
            &digestLength) ||
      digestLength < 20) {
    return;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned i = 0; i < 20; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0xf];
  }
  dict->setEntry("UniqueDeviceIDData", Value::data(digest, 20));
  dict->setEntry("UniqueDeviceID", Value::string(hex));
}

ValueRef makeSimulatedAnswers() {
  ValueRef d = Value::dictionary();
  d->setEntry("IsSimulator", Value::boolean(true));
  d->setEntry("DeviceClass", Value::string(kSimulatedDeviceClass));
  d->setEntry("HardwareModel", Value::string("TVSimulator"));
  struct utsname names {};
  if (uname(&names) == 0) {
    if (ValueRef machine = Value::string(names.machine)) d->setEntry("HardwareMachine", machine);
  }
  d->setEntry("InternalBuild", Value::boolean(false));
  for (std::string_view q : {std::string_view("barometer"), std::string_view("DeviceSupportsAlwaysOnCompass"),
                             std::string_view("watch-companion"), std::string_view("contains-cellular-radio"),
                             std::string_view("RegionalBehaviorNoPasscodeLocationTiles"), kCrudeProxQuestion}) {
    d->setEntry(q, Value::boolean(false));
  }
  addSimulatedIdentifier(d);
  freezeAll(d);
  return d;
}

struct Cache {
  std::mutex lock;
  bool loaded = false;
  // What the current answers were built from: the path, whether the file
  // existed and its bytes. Comparing bytes (not timestamps) catches rewrites
  // within one timestamp tick.
  std::string path;
  bool exists = false;
  std::vector<uint8_t> bytes;
  ValueRef answers;  // frozen dictionary, or nullptr for an unreadable file
  std::string problem;
  ValueRef simulated;  // built once: the machine id does not change
};

Cache& cache() {
  static Cache* c = new Cache;  // never destroyed: may be asked during exit
  return *c;
}

// The answers dictionary (nullptr when the file is unreadable).
ValueRef currentAnswers() {
  Cache& c = cache();
  std::string path = paths::map(kInfoPath);
  StatusOr<std::vector<uint8_t>> read = files::readAll(path);
  bool exists = read.ok() || read.status().code() != StatusCode::kNotFound;
  std::vector<uint8_t> bytes = read.ok() ? std::move(*read) : std::vector<uint8_t>();
  std::lock_guard<std::mutex> guard(c.lock);
  if (c.loaded && c.path == path && c.exists == exists && c.bytes == bytes) return c.answers;
  c.loaded = true;
  c.path = path;
  c.exists = exists;
  c.bytes = bytes;
  c.problem.clear();
  if (!exists) {
    if (!c.simulated) c.simulated = makeSimulatedAnswers();
    c.answers = c.simulated;
    return c.answers;
  }
  if (!read.ok()) {
    c.answers = nullptr;
    c.problem = read.status().message();
    return c.answers;
  }
  plist::Error error;
  ValueRef root = plist::decode(bytes.data(), bytes.size(), &error);
  if (!root) {
    c.answers = nullptr;
    c.problem = path + ": " + (error.description.empty() ? std::string("unreadable") : error.description);
  } else if (!root->is(Kind::Dictionary)) {
    c.answers = nullptr;
    c.problem = path + ": the root is not a dictionary";
  } else {
    freezeAll(root);
    c.answers = root;
  }
  return c.answers;
}

std::string stringAnswer(std::string_view question) {
  ValueRef v = copyAnswer(question);
  if (v && v->is(Kind::String)) return v->str();
  return {};
}

ValueRef readVersionFile(std::string_view platformPath) {
  ValueRef root = plist::readFile(paths::map(platformPath));
  if (!root || !root->is(Kind::Dictionary)) return nullptr;
  freezeAll(root);
  return root;
}

}  // namespace

ValueRef copyAnswer(std::string_view question) {
  ValueRef answers = currentAnswers();
  if (!answers) return nullptr;
  return answers->entry(question);
}

bool isDeviceType(std::string_view token) {
  ValueRef types = copyAnswer(kDeviceTypesQuestion);
  if (!types || !types->is(Kind::Array)) return false;
  for (const ValueRef& t : types->elements()) {
    if (t->is(Kind::String) && t->str() == token) return true;
  }
  return false;
}

std::string hardwareModel() { return stringAnswer("HardwareModel"); }

std::string hardwareMachine() { return stringAnswer("HardwareMachine"); }

std::string serialNumber() { return stringAnswer("SerialNumber"); }

ValueRef copyVersionDictionary() {
  if (ValueRef server = readVersionFile(kServerVersionPath)) return server;
  return readVersionFile(kSystemVersionPath);
}

std::string problem() {
  currentAnswers();
  Cache& c = cache();
  std::lock_guard<std::mutex> guard(c.lock);
  return c.problem;
}

}  // namespace plat::device
