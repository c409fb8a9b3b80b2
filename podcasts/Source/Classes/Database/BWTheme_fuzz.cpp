// A stored colour of a podcast's theme as the library file holds it (a
// property list of red, green, blue and alpha), read back as the artwork
// analyser reads it: no input may crash it, and what it reads (an unreadable
// colour is no theme) stores and reads again as an equal theme. One library serves the whole process (made
// at the first input, removed at exit) and each input's theme is dropped
// unsaved, so inputs do not pay for a new library.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"
#include "podcasts/Source/Classes/Database/BWTheme.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bw_testing::LibraryRoot* library = [] {
    auto* made = new bw_testing::LibraryRoot;
    BWLibrary::registerDefaults();
    std::atexit([] { delete library; });
    return made;
  }();
  auto ctx = BWLibrary::sharedInstance().mainOrPrivateContext();
  ctx->performAndWait([&] {
    BWTheme t = BWTheme::insertNewTheme(BWColorTheme{}, "fuzz", *ctx);
    t.setValue("backgroundColor", plat::Value::data(std::vector<uint8_t>(data, data + size)));
    if (const auto read = BWTheme::colorThemeForUuid(*ctx, "fuzz")) {
      t.populateWithColorTheme(*read);
      if (!t.convertToColorTheme().isEqual(*read)) __builtin_trap();
    }
    ctx->reset();
  });
  return 0;
}
