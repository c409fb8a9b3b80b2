// GXIntersiloServiceClass: the class operations of a service class, and the
// registry that finds a class by its name.
//
// C++ cannot look a class up by name at run time, so each concrete service
// class registers itself once, at static initialisation, in its own .cpp:
//
//   GX_REGISTER_SERVICE(GXTimeManagerAdapter);
//
// The class then provides, as static members (hiding the defaults of
// GXIntersiloService):
//   static std::shared_ptr<GXSilo> getSilo();   // required: its silo, made once
//   static bool isSupported();                  // optional, default true
// and a default constructor; its initInSilo(silo) names its protocols.
//
// Registration requires that the object file holding it is linked: link the
// libraries that hold services whole (or reference the class elsewhere).
//
// The registry is written during static initialisation only and read later;
// lookups are thread-safe after main() has started.
#pragma once

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

class GXSilo;
class GXIntersiloServiceProtocol;

class GXIntersiloServiceClass {
 public:
  using ServiceList = std::vector<std::shared_ptr<GXIntersiloServiceProtocol>>;
  using Factory = std::shared_ptr<GXIntersiloServiceProtocol> (*)(const std::shared_ptr<GXSilo>& silo);

  std::string name;
  bool (*isSupported)() = nullptr;
  std::shared_ptr<GXSilo> (*getSilo)() = nullptr;
  // One step of the fatal heartbeat chain (see GXServiceVendor): takes the
  // last entry off `rest`, calls that entry's class's step with what remains,
  // and stops the process should that call return. Each class has its own
  // instantiation, so the stack of the ending process names every class.
  void (*becameFatallyBlocked)(ServiceList& rest) = nullptr;
  // Makes an instance in `silo` (called inside it); null when the result is
  // not hydrated. Null for classes that are not made by name.
  Factory create = nullptr;

  // The class of this name, or null.
  static const GXIntersiloServiceClass* classNamed(const std::string& name);
  static bool registerClass(const GXIntersiloServiceClass& cls);

  template <class T>
  static const GXIntersiloServiceClass& of(const char* name);

  template <class T>
  [[gnu::noinline]] static void chainStep(ServiceList& rest) {
    passDown(rest);
    chainReturned();  // not a tail call: this frame stays on the stack
  }

 private:
  // Takes the last entry off and calls its class's step.
  static void passDown(ServiceList& rest);
  [[noreturn]] static void chainReturned();
};

template <class T>
const GXIntersiloServiceClass& GXIntersiloServiceClass::of(const char* name) {
  static const GXIntersiloServiceClass cls = [name] {
    GXIntersiloServiceClass c;
    c.name = name ? name : typeid(T).name();
    c.isSupported = &T::isSupported;
    c.getSilo = &T::getSilo;
    if constexpr (requires { &T::becameFatallyBlockedStep; }) {
      c.becameFatallyBlocked = &T::becameFatallyBlockedStep;
    } else {
      c.becameFatallyBlocked = &GXIntersiloServiceClass::chainStep<T>;
    }
    c.create = &T::template createService<T>;
    return c;
  }();
  return cls;
}

#define GX_REGISTER_SERVICE(T)                                                       \
  [[maybe_unused]] static const bool gxServiceRegistered_##T =                       \
      GXIntersiloServiceClass::registerClass(GXIntersiloServiceClass::of<T>(#T))
