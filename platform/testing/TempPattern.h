// tempPattern: a mkdtemp/mkstemp pattern in the temporary folder (TMPDIR when
// set), so that a test run which points TMPDIR at a folder of its own finds
// everything its programs leave behind there, crashed ones' included.
//
//   std::string dir = plat::testing::tempPattern("gx_cache_bench_XXXXXX");
//   if (mkdtemp(dir.data()) == nullptr) ...
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace plat::testing {

inline std::string tempPattern(std::string_view name) {
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
  if (ec) folder = "/tmp";
  return (folder / name).string();
}

}  // namespace plat::testing
