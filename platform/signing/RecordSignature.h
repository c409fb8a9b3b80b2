// RecordSignature: signatures that bind stored records to this device:
// HMAC-SHA256, under a random 32-byte device key, of the device bytes and
// the record's digest. The key is made at first use in a file that only its
// owner can read (0600) and is never logged or handed out; verify compares
// in constant time. When libcrypto cannot compute the HMAC, compute fails
// and verify refuses.
//
//   auto signer = plat::RecordSignature::open(libraryDir + "toffle.key");
//   auto sig = signer->compute(device, digest);
//   bool ok = sig.ok() && signer->verify(device, digest, *sig);
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/status/StatusOr.h"

namespace plat {

class RecordSignature {
 public:
  static constexpr size_t kKeyBytes = 32;
  static constexpr size_t kSignatureBytes = 32;

  // Reads the key file, or makes it (and fails for a file of another owner,
  // of a looser mode, or of the wrong size).
  static StatusOr<RecordSignature> open(const std::string& keyPath);

  RecordSignature(const RecordSignature& other) = default;
  ~RecordSignature();

  StatusOr<std::vector<uint8_t>> compute(const std::vector<uint8_t>& device, const std::vector<uint8_t>& digest) const;
  bool verify(const std::vector<uint8_t>& device, const std::vector<uint8_t>& digest,
              const std::vector<uint8_t>& signature) const;

 private:
  RecordSignature() = default;
  std::array<uint8_t, kKeyBytes> key_{};
};

}  // namespace plat
