// Any sidecar left in the cache folder by an earlier run, read back when the
// cache opens: the entry is dropped (both its files) or served within the
// bytes its data file holds and the cache's limits, with a length no shorter
// than those bytes, never a crash. The first byte is the length of the
// entry's data file; the rest is the sidecar, whose first line names the key
// the cache's own writer files the entry under.
#include <dirent.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/media/AssetCache.h"
#include "platform/testing/TempPattern.h"

namespace {

// The writer keeps every length the first byte can give; the reader takes
// less, so that an entry grown past its limit is refused too.
constexpr plat::media::AssetCache::Limits kWriterLimits{255, 1000};
constexpr plat::media::AssetCache::Limits kReaderLimits{128, 1000};

// The one sidecar in the folder, as the writer named it.
std::string sidecarIn(const std::string& dir) {
  std::string found;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string_view name = e->d_name;
      if (name.size() > 5 && name.substr(name.size() - 5) == ".meta") found = dir + "/" + std::string(name);
    }
    ::closedir(d);
  }
  return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string dataBytes(data[0], 'd');
  const std::string_view sidecar(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string key(sidecar.substr(0, sidecar.find('\n')));

  std::string root = plat::testing::tempPattern("asset_cache_fuzz.XXXXXX");
  if (!mkdtemp(root.data())) return 0;
  const std::string dir = root + "/cache";
  {
    auto writer = plat::media::AssetCache::open(dir, kWriterLimits);
    if (!writer->usable()) std::abort();
    writer->append(key, 0, dataBytes, -1);
  }
  const std::string meta = sidecarIn(dir);
  if (!meta.empty()) {
    if (std::FILE* f = std::fopen(meta.c_str(), "wb")) {
      std::fwrite(sidecar.data(), 1, sidecar.size(), f);
      std::fclose(f);
    }
  }

  auto cache = plat::media::AssetCache::open(dir, kReaderLimits);
  if (cache->totalBytes() > kReaderLimits.totalBytes) std::abort();
  if (auto entry = cache->entry(key)) {
    if (entry->cachedBytes != dataBytes.size() || entry->cachedBytes > kReaderLimits.maxEntryBytes) std::abort();
    // A length short of the bytes held would end the resource early.
    if (entry->totalLength < -1 || (entry->totalLength >= 0 && uint64_t(entry->totalLength) < entry->cachedBytes))
      std::abort();
    char buffer[256];
    const size_t got = cache->read(key, 0, buffer, sizeof buffer);
    if (got != entry->cachedBytes || std::string_view(buffer, got) != dataBytes) std::abort();
    if (cache->read(key, entry->cachedBytes, buffer, sizeof buffer) != 0) std::abort();
  } else if (!sidecarIn(dir).empty()) {
    std::abort();  // a refused entry leaves no sidecar behind
  }

  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  return 0;
}
