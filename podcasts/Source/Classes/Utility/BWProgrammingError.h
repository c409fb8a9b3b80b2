// BWProgrammingError: the application's named exceptions ("BWWrongInitializer",
// "BWAbstractClass", ...) are programming errors. They stop the process
// through the system's assertion, with the name, the reason and the place,
// in every build type.
//
//   if (wrong) BW_RAISE("BWWrongInitializer", "Use initWithLayout:buttons:");
#pragma once

#include <string>

[[noreturn]] void BWRaise(const char* name, const std::string& reason, const char* file, unsigned line,
                          const char* function);

#define BW_RAISE(name, reason) BWRaise((name), (reason), __FILE__, __LINE__, __func__)
