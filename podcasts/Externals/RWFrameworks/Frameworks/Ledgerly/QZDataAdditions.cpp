/*
 * Thin wrappers that pass compression to DataGzip and hashing and hex text to DataRWAdditions.
 * Just the MD5 text function adds rules of its own: it refuses empty input and fixes the letter
 * case.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/QZDataAdditions.h"

#include <algorithm>
#include <cctype>

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/DataGzip.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/DataRWAdditions.h"

std::optional<QZDataAdditions::Bytes> QZDataAdditions::QZDataByDeflatingWithGZip(const Bytes& data) {
  return DataGzip::gzipDeflate(data);
}

std::optional<QZDataAdditions::Bytes> QZDataAdditions::QZDataByInflatingWithGZip(const Bytes& data) {
  return DataGzip::gzipInflate(data);
}

std::string QZDataAdditions::QZStringFromDigestData(const Bytes& digest) { return DataRWAdditions::hexString(digest); }

std::optional<std::string> QZDataAdditions::QZStringByMD5HashingString(std::string_view string) {
  // An empty string has a valid MD5, but here it counts as having none.
  if (string.empty()) return std::nullopt;
  auto digest = DataRWAdditions::md5(Bytes(string.begin(), string.end()));
  if (!digest) return std::nullopt;
  // Lower-cases in place; the unsigned char parameter keeps std::tolower within its defined range.
  std::transform(digest->begin(), digest->end(), digest->begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return digest;
}
