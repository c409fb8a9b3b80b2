// useProcessLocale: the locale ICU takes as its default for this test
// process, set before ICU first reads it. ICU reads LC_ALL and LC_MESSAGES
// before LANG, so both are cleared (a machine with LC_ALL=C.UTF-8 would
// otherwise give en_US_POSIX, without grouping or the English names), and so
// is LANGUAGE, which names the preferred languages before the locale does.
//
//   plat::testing::useProcessLocale("en_US.UTF-8");
#pragma once

#include <stdlib.h>

namespace plat::testing {

inline void useProcessLocale(const char* lang) {
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_MESSAGES");
  ::unsetenv("LANGUAGE");
  ::setenv("LANG", lang, 1);
}

}  // namespace plat::testing
