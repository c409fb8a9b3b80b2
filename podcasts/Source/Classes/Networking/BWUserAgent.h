// BWUserAgent: the application's user-agent text, "<bundle name>/<short
// version>" from the main bundle's information ("podcasts/1.0"), for the store
// reporting requests. The URL sessions send none of their own.
#pragma once

#include <string>

class BWUserAgent {
 public:
  static std::string userAgent();
};
