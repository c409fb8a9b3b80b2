// Property-list bytes from files and peers into a store, then every walk the
// store offers over the decoded tree.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "geofixd/Shared/GXNameValuePair.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  GXNameValuePair nvp;
  // Bytes that do not decode end the run here, so the walks below see only stores that were
  // filled.
  if (!nvp.deserialize(std::vector<uint8_t>(data, data + size))) return 0;
  std::string text;
  nvp.printToString(text);
  nvp.printCSV("fuzz");
  std::vector<std::string> keys;
  nvp.getKeys(keys);
  for (const auto& key : keys) {
    GXNameValuePair::printKeyValue(key, nvp.getDictionary()->entry(key), nullptr);
    // For a scalar or a one-element array, -1 and 0 reach the value and 1 is out of range.
    for (int index = -1; index < 2; ++index) {
      std::string s;
      double d = 0;
      int i = 0;
      uint16_t u = 0;
      GXNameValuePair sub;
      nvp.get(key, s, index);
      nvp.get(key, d, index);
      nvp.get(key, i, index);
      nvp.get(key, u, index);
      nvp.get(key, sub, index);
    }
    // Gathers an array into itself. The keys were copied out beforehand, so the loop does not
    // iterate over what it changes.
    nvp.insert(key, nvp.getDictionary()->entry(key));
  }
  std::vector<uint8_t> out;
  nvp.serializeBinary(out);
  nvp.serialize(out);
  return 0;
}
