// shellQuoted: a word for a sh command line that the shell reads back as
// exactly `text`. pythonQuoted: a Python expression for the str that names
// the path `text` (any bytes, as os.fsdecode gives them), made of hex digits
// so that it also passes unchanged inside a double-quoted shell word. Tests
// build commands and scripts from paths under TMPDIR and the source and build
// folders, any of which may hold a blank, a quote, "$", "&", ";", a newline
// or bytes that are not UTF-8.
//
//   std::system(("gzip -t " + plat::testing::shellQuoted(path)).c_str());
//   python3 -c "open(" + plat::testing::pythonQuoted(path) + ", 'wb')..."
#pragma once

#include <string>
#include <string_view>

namespace plat::testing {

inline std::string shellQuoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  out += '\'';
  return out;
}

inline std::string pythonQuoted(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "bytes.fromhex('";
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  out += "').decode('utf-8', 'surrogateescape')";
  return out;
}

}  // namespace plat::testing
