// GXToffle: signatures that tie stored records (the harvest databases' "Sig"
// column) to this device. signData answers the signature of the data's
// SHA-1 digest under the device's record key (plat::RecordSignature, key
// file "toffle.key" in the daemon's library directory, made at first use);
// verifyDataMatchesSignature checks one in constant time. The device
// identifier is read once per process; without one the signatures use an
// empty identifier. Thread-safe and stateless besides that.
//
//   auto sig = GXToffle::signData(row);
//   bool valid = sig && GXToffle::verifyDataMatchesSignature(row, *sig);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class GXToffle {
 public:
  static std::optional<std::vector<uint8_t>> signData(const std::string& data);
  static bool verifyDataMatchesSignature(const std::string& data, const std::vector<uint8_t>& signature);
};
