// Answer files come from the alerts folder: any bytes must give an answer
// or a clean refusal.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/alert/Alert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  auto response = plat::alert::decodeAnswer(data, size, "42-1", error);
  if (response && *response > plat::alert::kResponseCancel) __builtin_trap();
  return 0;
}
