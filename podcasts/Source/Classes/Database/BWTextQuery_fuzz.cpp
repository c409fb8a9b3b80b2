// Search text as the control socket's "search" gives it, split into words
// and run against a small library of its own: one podcast with two episodes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/value/Value.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWTextQuery.h"
#include "podcasts/Source/Classes/Database/testing/BWFuzzLibrary.h"
#include "podcasts/Source/Classes/Database/testing/BWSyncFuzzLibrary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // The words are the text's pieces: never longer than the text, in all.
  size_t letters = 0;
  for (const auto& w : BWTextQuery::wordsForText(text)) letters += w.size();
  if (letters > text.size()) __builtin_trap();
  // The socket's requests are JSON: their strings are UTF-8.
  if (!plat::Value::isValidUtf8(text)) return 0;
  bw_testing::FuzzLibrary library(bw_testing::fillSyncFuzzLibrary);
  BWTextQuery query;
  query.runQueryWithText(text);
  if (!query.podcastResults() || !query.episodeResults()) __builtin_trap();
  BWLibrary::waitForBackgroundWorkForTesting();
  return 0;
}
