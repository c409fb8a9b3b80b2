// Drives the AES functions for the process-level test against the openssl
// command line. The key comes as hex on standard input (never on the command
// line, where other users could read it); records go to standard error.
//
//   echo <64 hex digits> | gx_aes_tool decrypt-file <in> <out>
//   echo <hex key>       | gx_aes_tool encrypt|decrypt <in> <out>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "geofixd/Shared/GXCommonAES.h"
#include "geofixd/Shared/GXLogInterface.h"

namespace {

// Gives 0 to 15 for a digit in either case ('b' and 'B' are both 11) and -1 for anything else, so
// a caller must test for a negative value before combining nibbles.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a single line and appends its bytes to key. Fails at end of input, on an odd digit count
// or on a non-hex character, when key may already hold the bytes decoded so far. An empty line
// succeeds and adds nothing.
bool readKey(std::string& key) {
  std::string hex;
  if (!std::getline(std::cin, hex)) return false;
  while (!hex.empty() && (hex.back() == '\r' || hex.back() == ' ')) hex.pop_back();
  if (hex.size() % 2 != 0) return false;
  // The even length checked above keeps hex[i + 1] in range.
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = hexValue(hex[i]), lo = hexValue(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    // High nibble first: "3f" gives 3 * 16 + 15 = 63.
    key.push_back(static_cast<char>(hi * 16 + lo));
  }
  return true;
}

bool readFile(const char* path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool writeFile(const char* path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Flushing before the test makes buffered write errors count. A failed open leaves the stream in
  // a failed state, so it also ends up false here.
  return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s decrypt-file|encrypt|decrypt <in> <out> (hex key on stdin)\n", argv[0]);
    return 2;
  }
  GXLogEnableStandardError(nullptr);
  const std::string command = argv[1];
  std::string key;
  if (!readKey(key)) {
    std::fprintf(stderr, "gx_aes_tool: the key must be hex digits on standard input\n");
    return 2;
  }

  bool ok = false;
  if (command == "decrypt-file") {
    // The call below gets a bare pointer without a length, so the size has to be settled here; 64
    // hex digits make 32 bytes.
    if (key.size() != 32) {
      std::fprintf(stderr, "gx_aes_tool: decrypt-file takes a 32-byte key\n");
      return 2;
    }
    ok = GXCommonDecryptFileAES256(argv[2], argv[3], reinterpret_cast<const uint8_t*>(key.data()));
  } else if (command == "encrypt" || command == "decrypt") {
    std::string data;
    if (!readFile(argv[2], data)) {
      std::fprintf(stderr, "gx_aes_tool: cannot read %s\n", argv[2]);
      return 2;
    }
    std::string result;
    ok = command == "encrypt" ? GXCommonEncryptCopyAES256(data, result, key)
                              : GXCommonDecryptCopyAES256(data, result, key);
    // The output is opened only after the AES call succeeded, so a failed one leaves an existing
    // file untouched.
    if (ok && !writeFile(argv[3], result)) {
      std::fprintf(stderr, "gx_aes_tool: cannot write %s\n", argv[3]);
      return 2;
    }
  } else {
    std::fprintf(stderr, "gx_aes_tool: unknown command %s\n", command.c_str());
    return 2;
  }
  GXLogFlush();
  // 1 means the AES function itself reported failure; usage, key and tool-side file errors return
  // 2.
  return ok ? 0 : 1;
}
