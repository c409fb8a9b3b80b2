#include "podcasts/Source/Classes/Utility/BWProgrammingError.h"

// The assertion stays in optimised builds too.
#undef NDEBUG
#include <assert.h>

void BWRaise(const char* name, const std::string& reason, const char* file, unsigned line, const char* function) {
  const std::string text = std::string(name) + ": " + reason;
  // glibc's assertion report and abort, kept under NDEBUG too.
  __assert_fail(text.c_str(), file, line, function);
}
