/*
 * Answers what one uid and executable are granted, going back to the registry file for each
 * question. boolean narrows what copyValue finds; copyValue vets the open descriptor, collects the
 * bytes and passes them to copyValueFromBytes for the search. Two outcomes stay apart all the way:
 * a null ValueRef means nothing is granted, a failed status means the registry itself was refused.
 */
#include "platform/entitlements/Entitlements.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/paths/Paths.h"
#include "platform/plist/Plist.h"

namespace plat::entitlements {

StatusOr<ValueRef> copyValueFromBytes(const void* bytes, size_t length, uid_t uid, std::string_view executable,
                                      std::string_view name) {
  plist::Error decodeError;
  ValueRef root = plist::decode(bytes, length, &decodeError);
  if (!root || !root->is(Kind::Dictionary)) {
    return invalidArgumentError("entitlement registry is not a property-list dictionary");
  }
  ValueRef grants = root->entry("Grants");
  if (!grants || !grants->is(Kind::Array)) return ValueRef();
  for (const ValueRef& grant : grants->elements()) {
    if (!grant->is(Kind::Dictionary)) continue;
    ValueRef uidValue = grant->entry("UID");
    int64_t grantUid = -1;
    if (!uidValue || !uidValue->is(Kind::Number) || uidValue->isFloat() || !uidValue->numberAs(grantUid)) continue;
    // Compared in 64 bits: cut down to a 32-bit uid, 4294967797 would match 501. The sign test
    // keeps negative numbers from turning into huge unsigned ones.
    if (grantUid < 0 || static_cast<uint64_t>(grantUid) != static_cast<uint64_t>(uid)) continue;
    if (ValueRef exe = grant->entry("Executable")) {
      // An Executable of the wrong type drops the grant; ignoring the key instead would widen the
      // grant to every program of that uid.
      if (!exe->is(Kind::String) || exe->str() != executable) continue;
    }
    ValueRef granted = grant->entry("Entitlements");
    if (!granted || !granted->is(Kind::Dictionary)) continue;
    if (ValueRef value = granted->entry(name)) return value;
  }
  return ValueRef();
}

StatusOr<ValueRef> copyValue(uid_t uid, std::string_view executable, std::string_view name) {
  const std::string path = paths::map(kRegistryPath);
  // O_NONBLOCK keeps a pipe in the file's place from hanging the open; O_NOFOLLOW makes a link as
  // the last name fail here.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return ValueRef();
    return errnoStatus(errno, "entitlement registry " + path + " cannot be opened");
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return failedPreconditionError("entitlement registry " + path + " is not a regular file; ignored");
  }
  if (st.st_uid != 0 && st.st_uid != ::geteuid()) {
    ::close(fd);
    return permissionDeniedError("entitlement registry " + path + " has an untrusted owner; ignored");
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    ::close(fd);
    return permissionDeniedError("entitlement registry " + path + " is group- or world-writable; ignored");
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
    // Exactly 1048576 bytes still pass; the first read beyond that ends the loop, so memory stays
    // bounded by the limit plus one buffer.
    if (bytes.size() > kMaxSize) break;
  }
  ::close(fd);
  if (bytes.size() > kMaxSize) {
    return resourceExhaustedError("entitlement registry " + path + " is too large; ignored");
  }
  return copyValueFromBytes(bytes.data(), bytes.size(), uid, executable, name);
}

StatusOr<bool> boolean(uid_t uid, std::string_view executable, std::string_view name) {
  StatusOr<ValueRef> value = copyValue(uid, executable, name);
  if (!value.ok()) return std::move(value).status();
  return *value && (*value)->is(Kind::Boolean) && (*value)->boolValue();
}

}  // namespace plat::entitlements
