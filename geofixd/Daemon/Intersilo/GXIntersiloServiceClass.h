// GXIntersiloServiceClass: the class operations of a service class, and the
// registry that finds a class by its name.
//
// C++ cannot look a class up by name at run time, so a program registers the
// classes it vends from one table before it vends any (the daemon's is
// GXDaemonServices; a test registers the classes it uses the same way):
//
//   GXIntersiloServiceClass::registerClass<GXTimeManagerAdapter>("GXTimeManagerAdapter");
//
// The class then provides, as static members (hiding the defaults of
// GXIntersiloService):
//   static std::shared_ptr<GXSilo> getSilo();   // required: its silo, made once
//   static bool isSupported();                  // optional, default true
// and a default constructor; its initInSilo(silo) names its protocols.
//
// Registering names the class, so the linker keeps it: no library needs to be
// linked whole. Registering a name again replaces the class it names.
//
// Registration and lookups may run on any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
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
  // The class named `name` followed by `suffix`, or null; the joined name is
  // never built.
  static const GXIntersiloServiceClass* classNamed(std::string_view name, std::string_view suffix);
  static bool registerClass(const GXIntersiloServiceClass& cls);
  // The plain name of a C++ class as its source spells it ("GXVendorMainService"),
  // without namespaces: the name of a class made without being registered.
  static std::string plainName(const std::type_info& type);
  // Registers T under `name`, also when T was reached under another name
  // before (its description keeps that first name).
  template <class T>
  static bool registerClass(const char* name) {
    const GXIntersiloServiceClass& cls = of<T>(name);
    if (name && cls.name != name) return registerClass(renamed(cls, name));
    return registerClass(cls);
  }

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
  // A copy of `cls` named `name`, made once per (class, name) and kept until
  // the process ends.
  static const GXIntersiloServiceClass& renamed(const GXIntersiloServiceClass& cls, const char* name);
  [[noreturn]] static void chainReturned();
};

template <class T>
const GXIntersiloServiceClass& GXIntersiloServiceClass::of(const char* name) {
  static const GXIntersiloServiceClass cls = [name] {
    GXIntersiloServiceClass c;
    c.name = name ? name : plainName(typeid(T));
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
