// GXTileParsingError: bytes that cannot be read as a Wi-Fi tile; the text
// says what did not fit and where.
//
//   throw GXTileParsingError("Failed to successfully read and parse wifi tile at " + path);
#pragma once

#include <stdexcept>
#include <string>

class GXTileParsingError : public std::runtime_error {
 public:
  explicit GXTileParsingError(const std::string& what) : std::runtime_error(what) {}
};
