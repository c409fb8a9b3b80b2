// Test helpers of the location caches: the sqlite3 command-line program
// reading a database file the way a person would, and a fresh file path under
// the test's platform root.
//
//   EXPECT_EQ(GXSqliteCli(path, "SELECT COUNT(*) FROM CellLocation"), "1\n");
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include "platform/testing/ShellQuote.h"

inline std::string GXSqliteCli(const std::string& path, const std::string& sql) {
  std::string command = "sqlite3 " + plat::testing::shellQuoted(path) + " " + plat::testing::shellQuoted(sql) + " 2>&1";
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

inline std::string GXTestDatabasePath(const std::string& name) {
  const char* root = std::getenv("PLATFORM_ROOT");
  std::string path = std::string(root != nullptr ? root : "/tmp") + "/" + name + ".db";
  std::remove(path.c_str());
  return path;
}
