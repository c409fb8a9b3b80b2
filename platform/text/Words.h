// Words of a configuration line: the runs between spaces, tabs and carriage
// returns (a file written on another system keeps its "\r"). The views point
// into `line`.
//
//   words("nameserver\t10.0.0.1 \r")   // {"nameserver", "10.0.0.1"}
#pragma once

#include <string_view>
#include <vector>

namespace plat::text {

std::vector<std::string_view> words(std::string_view line);

}  // namespace plat::text
