#include "platform/store/URLBag.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/paths/Paths.h"
#include "platform/plist/Plist.h"

namespace plat {

StatusOr<URLBag> URLBag::load(const std::string& given) {
  const std::string path = given.empty() ? paths::map(kBagPath) : given;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Status(StatusCode::kNotFound, "URL bag " + path + ": " + std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return invalidArgumentError("URL bag " + path + " is not a regular file");
  }
  std::vector<uint8_t> bytes;
  uint8_t buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof(buf));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.insert(bytes.end(), buf, buf + n);
    if (bytes.size() > kMaxBytes) {
      ::close(fd);
      return outOfRangeError("URL bag " + path + " is larger than " + std::to_string(kMaxBytes) + " bytes");
    }
  }
  ::close(fd);
  auto bag = parse(bytes.data(), bytes.size());
  if (!bag.ok()) return bag.status().withContext("URL bag " + path);
  return bag;
}

StatusOr<URLBag> URLBag::parse(const uint8_t* bytes, size_t length) {
  if (length > kMaxBytes) return outOfRangeError("larger than " + std::to_string(kMaxBytes) + " bytes");
  plist::Error error;
  ValueRef root = plist::decode(bytes, length, &error);
  if (!root) return invalidArgumentError("not a property list: " + error.description);
  if (!root->is(Kind::Dictionary)) return invalidArgumentError("not a dictionary");
  return URLBag(std::move(root));
}

std::optional<std::string> URLBag::string(const std::string& key) const {
  ValueRef v = dictionary_->entry(key);
  if (!v || !v->is(Kind::String)) return std::nullopt;
  return v->str();
}

}  // namespace plat
