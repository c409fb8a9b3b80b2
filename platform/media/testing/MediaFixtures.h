// MediaFixtures: the project's sample media (scripts/make-media-fixtures),
// made once per test process into a temporary folder.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include "platform/testing/ShellQuote.h"

namespace plat::media::testing {

// The static's initialiser runs once, even with several threads calling; if it throws, the next
// call tries again. The string is never deleted, so the reference stays valid in the exit handler.
inline const std::string& mediaFixtures() {
  static const std::string& dir = *new std::string([] {
    const char* source = std::getenv("GX_SOURCE_DIR");
    if (!source) throw std::runtime_error("GX_SOURCE_DIR is not set");
    std::string pattern = (std::filesystem::temp_directory_path() / "media_fixtures.XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so `pattern` is the real folder's path from here on.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    std::string cmd = "python3 " + plat::testing::shellQuoted(std::string(source) + "/scripts/make-media-fixtures") +
                      " " + plat::testing::shellQuoted(pattern);
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("make-media-fixtures failed");
    // The handler calls mediaFixtures() again, which works because initialisation has finished by
    // exit.
    std::atexit([] { std::filesystem::remove_all(mediaFixtures()); });
    return pattern;
  }());
  return dir;
}

inline std::string mediaFixture(const std::string& name) { return mediaFixtures() + "/" + name; }

}  // namespace plat::media::testing
