// Reading a file the application keeps between runs (the Up Next list, the
// saved play queue, the feed hashes). A missing file is the ordinary first
// run and says nothing; one that is there but cannot be read or decoded is
// taken as missing too, but never without a record naming it, so that a
// damaged file does not vanish from the user's data unnoticed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace BWStoredFile {

// The file's bytes; nullopt when it is missing, or when it cannot be read
// (a folder in its place, no permission, an I/O error, larger than any
// property list), which is logged as an unreadable `what`.
std::optional<std::vector<uint8_t>> read(const std::string& path, std::string_view what);

// The record for a file that was read but whose bytes do not decode.
void logUnreadable(const std::string& path, std::string_view what, std::string_view reason);

}  // namespace BWStoredFile
