// A script's play request as plain data (JSON standing in for what the heap
// hands over), read the way vdms.playMedia reads it, against a small library
// of its own.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/json/Json.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/testing/BWFuzzLibrary.h"
#include "podcasts/Source/Classes/Database/testing/BWSyncFuzzLibrary.h"
#include "podcasts/Source/Classes/Support/BWPlayerItem.h"
#include "podcasts/Source/QTV/BWJSPlayabckRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto value = plat::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!value.ok()) return 0;
  bw_testing::FuzzLibrary library(bw_testing::fillSyncFuzzLibrary);
  auto request = BWJSPlayabckRequest::initWithJSDictionary(*value);
  if (request) {
    if (request->shuffleMode() > 2 || request->upNextAction() > 3) __builtin_trap();
    for (const auto& item : request->items())
      if (!std::dynamic_pointer_cast<BWPlayerItem>(item)) __builtin_trap();
  }
  BWLibrary::waitForBackgroundWorkForTesting();
  return 0;
}
