// HttpAuthenticateField: what a "WWW-Authenticate" or "Proxy-Authenticate"
// field asks for, read from a server's bytes: the first scheme, as one of
// HttpAuthChallenge's method names, and its realm when it names one (quoted
// or a token). Anything unreadable gives the "Default" method and no realm.
//
//   auto f = plat::HttpAuthenticateField::parse(R"(Basic realm="files")");
//   // f.method == "HTTPBasic", f.realm == "files"
#pragma once

#include <string>
#include <string_view>

namespace plat {

struct HttpAuthenticateField {
  // Longer realms are cut (a server's text is bounded here).
  static constexpr size_t kMaxRealm = 256;

  std::string method;
  std::string realm;

  static HttpAuthenticateField parse(std::string_view field);
};

}  // namespace plat
