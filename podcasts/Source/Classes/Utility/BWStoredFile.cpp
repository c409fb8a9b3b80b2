/*
 * Reads a whole file under a size cap and folds every failure into nullopt, so callers have one
 * path for having no data. The status code decides only whether the failure is logged: kNotFound
 * stays silent.
 */
#include "podcasts/Source/Classes/Utility/BWStoredFile.h"

#include "platform/files/Files.h"
#include "platform/plist/Plist.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"

namespace BWStoredFile {

std::optional<std::vector<uint8_t>> read(const std::string& path, std::string_view what) {
  // Each is a property list: nothing larger can decode.
  auto bytes = plat::files::readAll(path, plat::plist::kMaxFileBytes);
  if (bytes.ok()) return std::move(*bytes);
  if (bytes.status().code() != plat::StatusCode::kNotFound) logUnreadable(path, what, bytes.status().toString());
  return std::nullopt;
}

void logUnreadable(const std::string& path, std::string_view what, std::string_view reason) {
  RW_LOG("Ignoring unreadable %@ %@: %@", what, path, reason);
}

}  // namespace BWStoredFile
