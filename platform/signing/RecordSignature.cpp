#include "platform/signing/RecordSignature.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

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
  // First use: a fresh key, put in place whole, so that a process that
  // loses the race, or comes after a crash, never reads a part of one; the
  // loser reads the winner's.
  std::array<uint8_t, kKeyBytes> fresh{};
  if (RAND_bytes(fresh.data(), static_cast<int>(fresh.size())) != 1) return internalError("no random bytes");
  Status created = files::createExclusively(keyPath, fresh.data(), fresh.size(), 0600);
  OPENSSL_cleanse(fresh.data(), fresh.size());
  if (!created.ok() && created.code() != StatusCode::kAlreadyExists)
    return Status(StatusCode::kUnavailable, keyPath + ": could not write the key: " + created.message());
  read = readKey(keyPath, signer.key_);
  if (!read.ok()) return read;
  return signer;
}

StatusOr<std::vector<uint8_t>> RecordSignature::compute(const std::vector<uint8_t>& device,
                                                        const std::vector<uint8_t>& digest) const {
  std::vector<uint8_t> message;
  message.push_back(static_cast<uint8_t>(device.size()));
  message.insert(message.end(), device.begin(), device.end());
  message.insert(message.end(), digest.begin(), digest.end());
  std::vector<uint8_t> out(kSignatureBytes);
  unsigned int n = 0;
  // A failed HMAC leaves the zeroed buffer, which must not pass for a signature.
  if (HMAC(EVP_sha256(), key_.data(), static_cast<int>(key_.size()), message.data(), message.size(), out.data(),
           &n) == nullptr ||
      n != kSignatureBytes) {
    ERR_clear_error();
    return internalError("could not compute the record signature");
  }
  return out;
}

bool RecordSignature::verify(const std::vector<uint8_t>& device, const std::vector<uint8_t>& digest,
                             const std::vector<uint8_t>& signature) const {
  if (signature.size() != kSignatureBytes) return false;
  StatusOr<std::vector<uint8_t>> expected = compute(device, digest);
  return expected.ok() && CRYPTO_memcmp(expected->data(), signature.data(), kSignatureBytes) == 0;
}

}  // namespace plat
