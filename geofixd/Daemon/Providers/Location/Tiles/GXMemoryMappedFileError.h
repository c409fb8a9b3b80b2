// GXMemoryMappedFileError: a file that could not be opened or mapped
// read-only. The text is the C library's text of the error number; the
// number and the path are kept.
//
//   try { auto handle = GXWifiTileParser::MemoryMappedFileHandle::openMemoryMappedFile(path); }
//   catch (const GXMemoryMappedFileError& e) { e.errorNumber(); e.path(); }
#pragma once

#include <cstring>
#include <stdexcept>
#include <string>

class GXMemoryMappedFileError : public std::runtime_error {
 public:
  GXMemoryMappedFileError(int errorNumber, std::string path)
      : std::runtime_error(std::strerror(errorNumber)), fErrorNumber(errorNumber), fPath(std::move(path)) {}

  int errorNumber() const { return fErrorNumber; }
  const std::string& path() const { return fPath; }

 private:
  int fErrorNumber;
  std::string fPath;
};
