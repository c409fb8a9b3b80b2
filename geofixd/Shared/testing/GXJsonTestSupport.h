// Helpers for tests of the JSON log writer and of what is written through
// it: one value rendered to text, and an outside check that documents are
// strict JSON (Python's json module, reading the bytes as strict UTF-8; it
// accepts NaN and Infinity and rejects raw control characters).
//
//   EXPECT_EQ(renderJson([](value_ostream& s) { s.write(1); }), "1");
//   EXPECT_EQ(pythonRejects({"[1,2]"}), "");
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "geofixd/Shared/GXJsonLogWriter.h"
#include "platform/testing/TempPattern.h"
#include "platform/testing/ShellQuote.h"

// The text of the one value `fill` writes into the slot it is given.
template <class F>
std::string renderJson(F&& fill) {
  std::ostringstream out;
  GX::Log::JSON::ostream os(out);
  {
    GX::Log::JSON::value_ostream slot(os);
    fill(slot);
  }
  return out.str();
}

// Reads each document as one line; returns "" or Python's complaint.
inline std::string pythonRejects(const std::vector<std::string>& documents) {
  std::string pattern = plat::testing::tempPattern("gx_json_check_XXXXXX");
  const int fd = mkstemp(pattern.data());
  if (fd < 0) return "mkstemp failed";
  close(fd);
  {
    std::ofstream file(pattern, std::ios::binary);
    for (const std::string& d : documents) file << d << '\n';
  }
  const std::string command = std::string("python3 -c '") +
                              "import json,sys\n"
                              "for n,l in enumerate(open(sys.argv[1],\"rb\").read().split(b\"\\n\")[:-1]):\n"
                              "  try: json.loads(l.decode(\"utf-8\"))\n"
                              "  except Exception as e: print(n, e); sys.exit(1)\n"
                              "' " +
                              plat::testing::shellQuoted(pattern) + " 2>&1";
  std::string complaint;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) complaint += buffer;
    if (pclose(pipe) != 0 && complaint.empty()) complaint = "python3 failed";
  } else {
    complaint = "popen failed";
  }
  unlink(pattern.c_str());
  return complaint;
}
