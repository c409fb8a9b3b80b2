/*
 * Runs a table of fields through HttpAuthenticateField::parse and compares the method and realm
 * with the expected ones.
 */
#include "platform/http/HttpAuthenticateField.h"

#include <gtest/gtest.h>

namespace plat {
namespace {

TEST(HttpAuthenticateFieldTest, ReadsTheSchemeAndRealm) {
  struct Case {
    std::string field;
    std::string method;
    std::string realm;
  };
  // Case must not matter in a scheme or parameter name, yet is kept in the realm. The myrealm row
  // checks that a match in the middle of a longer name is passed over. An unknown scheme still
  // yields its realm, and the last row's 1000 characters come back as 256.
  const Case cases[] = {
      {R"(Basic realm="files")", "HTTPBasic", "files"},
      {R"(  basic   realm="a, b" , charset="UTF-8")", "HTTPBasic", "a, b"},
      {R"(Digest qop="auth", realm=lab, nonce="x")", "HTTPDigest", "lab"},
      {R"(Digest myrealm="no", realm="yes")", "HTTPDigest", "yes"},
      {R"(Basic Realm="Files")", "HTTPBasic", "Files"},
      {R"(Digest nonce="n", REALM=lab)", "HTTPDigest", "lab"},
      {"Negotiate", "Negotiate", ""},
      {"NTLM", "NTLM", ""},
      {R"(Bearer realm="api")", "Default", "api"},
      {R"(Basic realm="unterminated)", "HTTPBasic", "unterminated"},
      {"", "Default", ""},
      {"realm=", "Default", ""},
      {"Basic realm=" + std::string(1000, 'r'), "HTTPBasic", std::string(HttpAuthenticateField::kMaxRealm, 'r')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    HttpAuthenticateField f = HttpAuthenticateField::parse(c.field);
    EXPECT_EQ(f.method, c.method);
    EXPECT_EQ(f.realm, c.realm);
  }
}

}  // namespace
}  // namespace plat
