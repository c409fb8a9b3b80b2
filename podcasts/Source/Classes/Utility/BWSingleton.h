// BWSingleton: the base of the application's process-wide service objects.
//
// Every class derived through BWSingletonOf has exactly one instance, made on
// first use by sharedInstance() and kept for the life of the process; a
// subclass of a singleton class has its own instance, apart from its
// superclass's. Instances can be made no other way: constructors are private
// to the class (with BWSingleton as a friend) and copying is deleted.
//
// sharedInstance() may be called from any thread: one registry, keyed by the
// class's name, under one recursive lock, so the instance is made once even
// when first calls race, and an initialiser may ask for other singletons on
// the same thread.
//
//   class BWObjectRetainer : public BWSingletonOf<BWObjectRetainer> {
//     friend class BWSingleton;
//     BWObjectRetainer();
//   };
//   BWObjectRetainer::sharedInstance().retainObject(x);
#pragma once

#include <functional>
#include <string>
#include <typeinfo>

class BWSingleton {
 public:
  virtual ~BWSingleton();
  BWSingleton(const BWSingleton&) = delete;
  BWSingleton& operator=(const BWSingleton&) = delete;

  template <typename T>
  static T& instance() {
    return static_cast<T&>(instanceFor(typeid(T), [] { return static_cast<BWSingleton*>(new T()); }));
  }

  // The registry's key for a class: its name.
  static std::string className(const std::type_info& type);

 protected:
  BWSingleton() = default;

 private:
  static BWSingleton& instanceFor(const std::type_info& type, const std::function<BWSingleton*()>& make);
};

// The singleton class Derived, deriving from Base (BWSingleton or another
// singleton class).
template <typename Derived, typename Base = BWSingleton>
class BWSingletonOf : public Base {
 public:
  static Derived& sharedInstance() { return BWSingleton::instance<Derived>(); }

 protected:
  BWSingletonOf() = default;
};
