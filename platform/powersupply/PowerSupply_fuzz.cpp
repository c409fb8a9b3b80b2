// Attribute files of the power-supply tree: any bytes give a value or none.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/powersupply/PowerSupply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  plat::PowerSupply::firstLine(bytes);
  plat::PowerSupply::parseInteger(bytes);
  return 0;
}
