// gx_toffle_tool: signs or verifies a record with GXToffle, for the
// process-level test that a signature made in one process verifies in
// another.
//
//   gx_toffle_tool sign <text>            prints the signature in hex
//   gx_toffle_tool verify <text> <hex>    exit status 0 when it matches, 1 when not
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "geofixd/Shared/GXToffle.h"

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "sign") == 0) {
    auto sig = GXToffle::signData(argv[2]);
    if (!sig) return 2;
    for (uint8_t b : *sig) std::printf("%02x", b);
    std::printf("\n");
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[1], "verify") == 0) {
    std::string hex = argv[3];
    std::vector<uint8_t> sig;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) sig.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return GXToffle::verifyDataMatchesSignature(argv[2], sig) ? 0 : 1;
  }
  std::fprintf(stderr, "usage: gx_toffle_tool sign <text> | verify <text> <hex>\n");
  return 64;
}
