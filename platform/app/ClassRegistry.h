// plat::app::ClassRegistry: application and delegate classes by name.
//
// The main loop is given the principal application class and the delegate
// class by name (ApplicationMain.h); each class registers a factory under its
// name, usually from a static registrar in its own file:
//   PLAT_APP_REGISTER_APPLICATION(BWApplication);
//   PLAT_APP_REGISTER_DELEGATE(BWAppDelegate_QTV);
// (A program links such libraries whole, so the registrars are kept.)
//
// It is also the one table of class names with their parents: the toolkit's
// classes and those built on them register here (registerClass), so that
// code that finds classes by name (the accessibility categories) sees one
// hierarchy. Thread-safe. Registering a name twice keeps the first.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/status/StatusOr.h"

namespace plat::app {

class Application;
class ApplicationDelegate;

class ClassRegistry {
 public:
  using ApplicationFactory = std::function<std::unique_ptr<Application>()>;
  using DelegateFactory = std::function<std::shared_ptr<ApplicationDelegate>()>;

  static bool registerApplicationClass(const std::string& name, ApplicationFactory factory);
  static bool registerDelegateClass(const std::string& name, DelegateFactory factory);

  // NotFound for a name nobody registered.
  static StatusOr<std::unique_ptr<Application>> makeApplication(const std::string& name);
  static StatusOr<std::shared_ptr<ApplicationDelegate>> makeDelegate(const std::string& name);

  static std::vector<std::string> delegateClassNames();

  // Names a class and its parent ("" for a root class).
  static bool registerClass(const std::string& name, const std::string& parent);
  static bool classExists(const std::string& name);
  // The parent's name; nullopt for an unknown class, "" for a root class.
  static std::optional<std::string> superclassName(const std::string& name);
  // Whether `name` is `ancestor` or derives from it.
  static bool isKindOf(const std::string& name, const std::string& ancestor);
};

}  // namespace plat::app

#define PLAT_APP_REGISTER_APPLICATION(Class)                                                      \
  [[maybe_unused]] static const bool kRegistered##Class = ::plat::app::ClassRegistry::registerApplicationClass( \
      #Class, [] { return std::unique_ptr<::plat::app::Application>(new Class()); })
#define PLAT_APP_REGISTER_DELEGATE(Class)                                                      \
  [[maybe_unused]] static const bool kRegistered##Class = ::plat::app::ClassRegistry::registerDelegateClass( \
      #Class, [] { return std::shared_ptr<::plat::app::ApplicationDelegate>(std::make_shared<Class>()); })
