#include "platform/entitlements/Entitlements.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/paths/Paths.h"
#include "platform/plist/Plist.h"

namespace plat::entitlements {
namespace {

void setError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

}  // namespace

ValueRef copyValueFromBytes(const void* bytes, size_t length, uid_t uid, std::string_view executable,
                            std::string_view name, std::string* error) {
  setError(error, "");
  plist::Error decodeError;
  ValueRef root = plist::decode(bytes, length, &decodeError);
  if (!root || !root->is(Kind::Dictionary)) {
    setError(error, "entitlement registry is not a property-list dictionary");
    return nullptr;
  }
  ValueRef grants = root->entry("Grants");
  if (!grants || !grants->is(Kind::Array)) return nullptr;
  for (const ValueRef& grant : grants->elements()) {
    if (!grant->is(Kind::Dictionary)) continue;
    ValueRef uidValue = grant->entry("UID");
    int64_t grantUid = -1;
    if (!uidValue || !uidValue->is(Kind::Number) || uidValue->isFloat() || !uidValue->numberAs(grantUid)) continue;
    if (grantUid < 0 || static_cast<uint64_t>(grantUid) != static_cast<uint64_t>(uid)) continue;
    if (ValueRef exe = grant->entry("Executable")) {
      if (!exe->is(Kind::String) || exe->str() != executable) continue;
    }
    ValueRef granted = grant->entry("Entitlements");
    if (!granted || !granted->is(Kind::Dictionary)) continue;
    if (ValueRef value = granted->entry(name)) return value;
  }
  return nullptr;
}

ValueRef copyValue(uid_t uid, std::string_view executable, std::string_view name, std::string* error) {
  setError(error, "");
  const std::string path = paths::map(kRegistryPath);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno != ENOENT) setError(error, "entitlement registry " + path + " cannot be opened: " + std::strerror(errno));
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    setError(error, "entitlement registry " + path + " is not a regular file; ignored");
    return nullptr;
  }
  if (st.st_uid != 0 && st.st_uid != ::geteuid()) {
    ::close(fd);
    setError(error, "entitlement registry " + path + " has an untrusted owner; ignored");
    return nullptr;
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    ::close(fd);
    setError(error, "entitlement registry " + path + " is group- or world-writable; ignored");
    return nullptr;
  }
  // Read from the descriptor that was checked, so the file cannot be swapped
  // between the check and the read.
  std::vector<uint8_t> bytes;
  constexpr size_t kMaxSize = 1 << 20;
  uint8_t buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
    if (bytes.size() > kMaxSize) break;
  }
  ::close(fd);
  if (bytes.size() > kMaxSize) {
    setError(error, "entitlement registry " + path + " is too large; ignored");
    return nullptr;
  }
  return copyValueFromBytes(bytes.data(), bytes.size(), uid, executable, name, error);
}

bool boolean(uid_t uid, std::string_view executable, std::string_view name, std::string* error) {
  ValueRef value = copyValue(uid, executable, name, error);
  return value && value->is(Kind::Boolean) && value->boolValue();
}

}  // namespace plat::entitlements
