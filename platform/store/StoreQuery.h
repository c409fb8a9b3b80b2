// StoreQuery: query text for store requests. Values are percent-encoded from
// their UTF-8 bytes with everything but letters, digits and "-._~" escaped,
// so "&", "=", "+", "#", "?" and "%" inside a value never make pairs of
// their own; keys are the caller's own names and go as they are.
//
//   plat::StoreQuery::appending("https://s/x?a=1", {{"id", "1,2"}})  // "https://s/x?a=1&id=1%2C2"
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plat {

class StoreQuery {
 public:
  using Pairs = std::vector<std::pair<std::string, std::string>>;

  static std::string percentEncode(std::string_view text);
  // "k=v&k=v", in the order given.
  static std::string encode(const Pairs& pairs);
  // The URL with the pairs added to its query (before any fragment).
  static std::string appending(std::string_view url, const Pairs& pairs);
};

}  // namespace plat
