// Downloaded bytes through the gzip decompression of tiles and transit files:
// framed, plain, truncated or corrupt input ends in a result, never a crash.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "geofixd/Shared/GXCommonFiles.h"
#include "platform/testing/TempPattern.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string folder = plat::testing::scratchFolderRemovedAtExit("gx_gzip_fuzz_XXXXXX");
  if (folder.empty()) std::abort();
  const std::string source = folder + "/download.gz";
  const std::string target = folder + "/tile";
  FILE* out = fopen(source.c_str(), "wb");
  if (out == nullptr) return 0;
  if (size > 0) fwrite(data, 1, size, out);
  fclose(out);
  GXCommonGzipDecompressFile(source.c_str(), target.c_str());
  unlink(source.c_str());
  unlink(target.c_str());
  return 0;
}
