// GXSignalEnvironmentGrids: writes signal environment grid files made by the
// radio world's generator (tools/gx-radio-world/gx_tile_files.py, module `g`)
// from a Python expression, plain or gzip-compressed.
//
//   writeGrid(path, "g.sef_file([(45.0, 5.0, 2)])");
//   writeGrid(path + ".gz", "g.sef_file()", true);
#pragma once

#include <filesystem>
#include <string>

#include "platform/http/testing/HttpsTestServer.h"
#include "platform/testing/ShellQuote.h"

namespace gx::testing {

inline void writeGrid(const std::string& path, const std::string& expression, bool gz = false) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  const std::string bytes = gz ? "gzip.compress(" + expression + ")" : expression;
  const std::string script = "import gzip, sys, time; sys.path.insert(0, " +
                             plat::testing::pythonQuoted(plat::testing::sourceDir() + "/tools/gx-radio-world") +
                             "); import gx_tile_files as g; open(" + plat::testing::pythonQuoted(path) +
                             ", 'wb').write(" + bytes + ")";
  plat::testing::runOrThrow(plat::testing::python3() + " -c " + plat::testing::shellQuoted(script));
}

}  // namespace gx::testing
