// GXIntersiloProtocol: the declaration of one cross-silo protocol.
//
// C++ has no run-time method lookup, so each protocol class (an abstract
// class whose pure virtual members are the operations) publishes a table of
// its operations: a name, the member pointer, and the protocols it adopts.
// GXIntersiloInterface builds the checked table of a protocol from it, down
// to a base protocol, and that table decides how each call is carried:
//
// - a name beginning with "syncget" is synchronous and is the only kind that
//   may return a value (checked when the interface is built);
// - a name ending in "withReply" (any letter case, a trailing ':' allowed)
//   takes a reply callback (std::function) as its last argument; the reply
//   runs in the caller's silo, only while the caller is valid;
// - an argument of type GXIntersiloReturnAddress designates the caller; the
//   target receives the proxy end that leads back to the caller.
//
// Declare the table once per protocol, in the protocol's .cpp, and name each
// operation with GX_INTERSILO_OP so the name cannot drift from the member:
//
//   const GXIntersiloProtocol& GXDaemonStatusProtocol::protocol() {
//     static const GXIntersiloProtocol& p = *new GXIntersiloProtocol(
//         GXIntersiloProtocol::Builder("GXDaemonStatusProtocol")
//             .adopts(GXNotifierServiceProtocol::protocol())
//             .GX_INTERSILO_OP(GXDaemonStatusProtocol, doAsync)
//             .GX_INTERSILO_OP(GXDaemonStatusProtocol, doAsyncWithReply)
//             .GX_INTERSILO_OP(GXDaemonStatusProtocol, syncgetDoSync)
//             .build());
//     return p;
//   }
//
// Protocols are identified by the address of their (static) description.
// Descriptions are never destroyed: timers in other silos may still check a
// proxy against its protocol while the process exits.
#pragma once

#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <vector>

class GXIntersiloReturnAddress;

namespace gx_intersilo_detail {
template <class T>
struct IsStdFunction : std::false_type {};
template <class R, class... A>
struct IsStdFunction<std::function<R(A...)>> : std::true_type {};
}  // namespace gx_intersilo_detail

class GXIntersiloProtocol {
 public:
  // The identity of an operation: the member pointer's type and bytes.
  class Selector {
   public:
    Selector() = default;
    template <class R, class C, class... P>
    static Selector of(R (C::*op)(P...)) {
      static_assert(sizeof(op) <= sizeof(bytes_), "member pointer too large");
      Selector s;
      s.type_ = std::type_index(typeid(op));
      std::memcpy(s.bytes_, &op, sizeof(op));
      return s;
    }
    bool operator<(const Selector& o) const {
      if (type_ != o.type_) return type_ < o.type_;
      return std::memcmp(bytes_, o.bytes_, sizeof(bytes_)) < 0;
    }
    bool operator==(const Selector& o) const {
      return type_ == o.type_ && std::memcmp(bytes_, o.bytes_, sizeof(bytes_)) == 0;
    }

   private:
    std::type_index type_ = std::type_index(typeid(void));
    unsigned char bytes_[2 * sizeof(void*)] = {};
  };

  // What the declaration of one operation says.
  struct Method {
    std::string name;
    Selector sel;
    std::string signature;       // the C++ types, for descriptions
    int numArguments = 2;        // declared arguments + the two implicit ones
    int returnValueSize = 0;     // 0: returns nothing
    bool lastIsCallback = false;  // the last declared argument is a std::function
    std::vector<int> returnAddressPositions;  // positions (2..) of GXIntersiloReturnAddress arguments
    bool optional = false;
  };

  class Builder;

  const std::string& name() const { return name_; }
  const std::vector<const GXIntersiloProtocol*>& adopted() const { return adopted_; }
  const std::vector<Method>& methods() const { return methods_; }
  // Whether this protocol is `other` or adopts it, directly or through its
  // ancestors.
  bool conformsTo(const GXIntersiloProtocol& other) const;

 private:
  friend class Builder;
  GXIntersiloProtocol() = default;
  std::string name_;
  std::vector<const GXIntersiloProtocol*> adopted_;
  std::vector<Method> methods_;
};

class GXIntersiloProtocol::Builder {
 public:
  explicit Builder(std::string name) { p_.name_ = std::move(name); }
  Builder& adopts(const GXIntersiloProtocol& protocol) {
    p_.adopted_.push_back(&protocol);
    return *this;
  }
  template <class R, class C, class... P>
  Builder& op(std::string name, R (C::*member)(P...), bool optional = false) {
    static_assert(((!std::is_lvalue_reference_v<P> || std::is_const_v<std::remove_reference_t<P>>) && ...),
                  "cross-silo arguments are passed by value or const reference");
    Method m;
    m.name = std::move(name);
    m.sel = Selector::of(member);
    m.signature = describe<R, P...>();
    m.numArguments = static_cast<int>(sizeof...(P)) + 2;
    if constexpr (!std::is_void_v<R>) m.returnValueSize = static_cast<int>(sizeof(R));
    if constexpr (sizeof...(P) > 0) {
      using Last = std::decay_t<std::tuple_element_t<sizeof...(P) - 1, std::tuple<P...>>>;
      m.lastIsCallback = gx_intersilo_detail::IsStdFunction<Last>::value;
    }
    int pos = 2;
    ((std::is_same_v<std::decay_t<P>, GXIntersiloReturnAddress> ? m.returnAddressPositions.push_back(pos++)
                                                                 : void(pos++)),
     ...);
    m.optional = optional;
    p_.methods_.push_back(std::move(m));
    return *this;
  }
  GXIntersiloProtocol build() { return std::move(p_); }

 private:
  template <class R, class... P>
  static std::string describe() {
    std::string s = typeid(R).name();
    s += "(";
    ((s += typeid(P).name(), s += ","), ...);
    s += ")";
    return s;
  }
  GXIntersiloProtocol p_;
};

#define GX_INTERSILO_OP(Class, member) op(#member, &Class::member)
#define GX_INTERSILO_OPTIONAL_OP(Class, member) op(#member, &Class::member, true)
