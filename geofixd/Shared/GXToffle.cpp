#include "geofixd/Shared/GXToffle.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <mutex>

#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "geofixd/Shared/GXCommonFiles.h"
#include "geofixd/Shared/GXDeviceIdentity.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/signing/RecordSignature.h"

namespace {

std::vector<uint8_t>& deviceBytes() {
  static std::vector<uint8_t> bytes;
  static std::once_flag once;
  std::call_once(once, [] {
    GXUniqueDeviceIdBytes id;
    if (getUniqueDeviceIdBytes(id)) {
      bytes.assign(id.bytes, id.bytes + id.length);
    } else {
      GXLOG_ERROR("TOFFLE: Could not derive hardware info for Init\n");
    }
  });
  return bytes;
}

// Internal when libcrypto fails: a zeroed digest must not be signed or checked
// as if it were the data's.
plat::StatusOr<std::vector<uint8_t>> sha1(const std::string& data) {
  std::vector<uint8_t> digest(20);
  unsigned int n = 0;
  if (EVP_Digest(data.data(), data.size(), digest.data(), &n, EVP_sha1(), nullptr) != 1 || n != digest.size()) {
    ERR_clear_error();
    return plat::internalError("SHA-1 digest failed");
  }
  return digest;
}

plat::StatusOr<plat::RecordSignature> recordKey() {
  const std::string dir = GXDaemonCache::getMobileDataDirectory();
  GXCommonCreateDirectoryPath(dir.c_str(), getuid(), getgid());
  return plat::RecordSignature::open(dir + "toffle.key");
}

}  // namespace

std::optional<std::vector<uint8_t>> GXToffle::signData(const std::string& data) {
  const std::vector<uint8_t>& device = deviceBytes();
  auto key = recordKey();
  if (!key.ok()) {
    GXLOG_ERROR("TOFFLE: Compute failed with: %ld\n", static_cast<long>(key.status().code()));
    return std::nullopt;
  }
  auto digest = sha1(data);
  auto signature = digest.ok() ? key->compute(device, *digest) : plat::StatusOr<std::vector<uint8_t>>(digest.status());
  if (!signature.ok()) {
    GXLOG_ERROR("TOFFLE: Compute failed with: %ld\n", static_cast<long>(signature.status().code()));
    return std::nullopt;
  }
  return std::move(signature).value();
}

bool GXToffle::verifyDataMatchesSignature(const std::string& data, const std::vector<uint8_t>& signature) {
  const std::vector<uint8_t>& device = deviceBytes();
  auto key = recordKey();
  if (!key.ok()) {
    GXLOG_ERROR("TOFFLE: Verify failed with: %ld\n", static_cast<long>(key.status().code()));
    return false;
  }
  auto digest = sha1(data);
  if (!digest.ok() || !key->verify(device, *digest, signature)) {
    GXLOG_ERROR("TOFFLE: Verify failed with: %ld\n", 1L);
    return false;
  }
  return true;
}
