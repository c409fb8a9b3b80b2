#include "platform/signing/RecordSignature.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files/Files.h"

namespace plat {
namespace {

Status readKey(const std::string& path, std::array<uint8_t, RecordSignature::kKeyBytes>& key) {
  auto bytes = files::readChecked(path, files::Trust::kOwnerOnly, key.size() + 1);
  if (!bytes.ok()) return bytes.status();
  Status result;
  if (bytes->size() != key.size()) {
    result = dataLossError(path + " does not hold a whole key");
  } else {
    std::memcpy(key.data(), bytes->data(), key.size());
  }
  OPENSSL_cleanse(bytes->data(), bytes->size());
  return result;
}

}  // namespace

RecordSignature::~RecordSignature() { OPENSSL_cleanse(key_.data(), key_.size()); }

StatusOr<RecordSignature> RecordSignature::open(const std::string& keyPath) {
  RecordSignature signer;
  Status read = readKey(keyPath, signer.key_);
  if (read.ok()) return signer;
  if (read.code() != StatusCode::kNotFound) return read;
  // First use: a fresh key, written once; a process that loses the race reads the winner's.
  std::array<uint8_t, kKeyBytes> fresh{};
  if (RAND_bytes(fresh.data(), static_cast<int>(fresh.size())) != 1) return internalError("no random bytes");
  int fd = ::open(keyPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) {
    bool written = ::write(fd, fresh.data(), fresh.size()) == static_cast<ssize_t>(fresh.size()) && ::fsync(fd) == 0;
    ::close(fd);
    OPENSSL_cleanse(fresh.data(), fresh.size());
    if (!written) {
      ::unlink(keyPath.c_str());
      return Status(StatusCode::kUnavailable, keyPath + ": could not write the key");
    }
  } else if (errno != EEXIST) {
    OPENSSL_cleanse(fresh.data(), fresh.size());
    return Status(StatusCode::kUnavailable, keyPath + ": " + std::strerror(errno));
  }
  read = readKey(keyPath, signer.key_);
  if (!read.ok()) return read;
  return signer;
}

std::vector<uint8_t> RecordSignature::compute(const std::vector<uint8_t>& device,
                                              const std::vector<uint8_t>& digest) const {
  std::vector<uint8_t> message;
  message.push_back(static_cast<uint8_t>(device.size()));
  message.insert(message.end(), device.begin(), device.end());
  message.insert(message.end(), digest.begin(), digest.end());
  std::vector<uint8_t> out(kSignatureBytes);
  unsigned int n = 0;
  HMAC(EVP_sha256(), key_.data(), static_cast<int>(key_.size()), message.data(), message.size(), out.data(), &n);
  return out;
}

bool RecordSignature::verify(const std::vector<uint8_t>& device, const std::vector<uint8_t>& digest,
                             const std::vector<uint8_t>& signature) const {
  if (signature.size() != kSignatureBytes) return false;
  std::vector<uint8_t> expected = compute(device, digest);
  return CRYPTO_memcmp(expected.data(), signature.data(), kSignatureBytes) == 0;
}

}  // namespace plat
