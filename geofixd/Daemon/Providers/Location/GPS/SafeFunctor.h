// SafeFunctor: a named entry point of the GNSS engine, resolved at run time.
// A call through an entry point not (yet) resolved is reported as an error,
// "pf_<name>: derefrencing NULL function", and answers a value-initialised
// result instead of jumping through a null pointer.
//
// Written only while the engine loads and read-only afterwards, so calls take
// no lock.
//
//   SafeFunctor<int, void*, GlctRequest*> start{"pf_GlctReqStart"};
//   start.fn = reinterpret_cast<decltype(start.fn)>(dlsym(handle, "GlctReqStart"));
//   int rc = start(engine, request);   // 0 and an error record while unresolved
#pragma once

#include <string>
#include <utility>

#include "geofixd/Shared/GXLogInterface.h"

template <class R, class... Args>
class SafeFunctor {
 public:
  using Function = R (*)(Args...);

  explicit SafeFunctor(std::string name) : name(std::move(name)) {}

  R operator()(Args... args) const {
    if (fn) return fn(std::forward<Args>(args)...);
    GXLOG_ERROR("%s: derefrencing NULL function\n", name.c_str());
    return R();
  }

  Function fn = nullptr;
  std::string name;
};
