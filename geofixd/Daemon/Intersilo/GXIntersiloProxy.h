// GXIntersiloProxy: one end of a linked pair of proxies between a recipient
// object in its silo and a caller.
//
// proxyForRecipientObject(R, S, IN, OUT) makes the pair and returns the
// caller's end. A call on an end, with an operation of the interface that end
// presents (the caller's end presents IN, the recipient's end OUT), is
// delivered to the delegate behind the other end, in that delegate's silo:
//
//                caller's end ----------------> recipient R in silo S
//   (delegate: registered caller, its silo) <---- recipient's end
//
// The caller registers itself with registerDelegate(caller, callerSilo) so
// that R can call back through the recipient's end (what a
// GXIntersiloReturnAddress argument hands R) and so that replies find it.
//
// Calls are typed: name the operation by member pointer.
//   proxy->async(&GXFooProtocol::doSomething, 3, "text");     // queued, returns at once
//   bool b = proxy->syncget(&GXFooProtocol::syncgetIsReady);  // waits for the result
//   proxy->async(&GXFooProtocol::fetchWithReply, [](int v) { ... });
//
// What a caller may rely on (the protocol's checked table decides the kind;
// see GXIntersiloProtocol):
// - async: the call is queued into the target silo and the caller goes on.
//   Calls made through one end run in the order they were made (one silo,
//   FIFO), and after every task queued into that silo before them.
// - syncget: the caller waits until the target silo has run the call and gets
//   its result. Never into the caller's own silo (that aborts with a message)
//   nor along a cycle of silos waiting on each other.
// - A call runs only if, at that moment in the target silo, the target still
//   exists and answers valid(); otherwise it is dropped and a syncget returns
//   a value-initialised result (empty, 0, false). A call is also dropped when
//   the other end or the target silo is gone.
// - "withReply" operations: the target gets a relay in place of the reply
//   callback. Each call of the relay queues a task into the caller's silo
//   that calls the reply there, only if the caller still exists and is valid.
//   Replies are never run inside the target's call. The relay holds the
//   caller and its silo weakly.
// - Arguments are copied (decayed) into the queued call and live until it
//   has run; pass shared_ptr for objects that must not be copied.
// - asyncJoined: async for the same call made through many ends in a row (a
//   publication to its clients). While the calling thread holds a batch
//   (GXSilo::AsyncBatch) whose last task for the target silo is that same
//   call, made through an end of the same interface, the target joins that
//   task instead of making one of its own, so a hundred targets cost one
//   task and no allocation each. Order is that of one async per target;
//   each target is checked as async checks it.
// - Calling an operation the end's interface does not hold, async on a
//   syncget operation, or syncget on an asynchronous one stops the process.
//
// Ownership: the holder of the caller's end keeps the pair alive (the
// caller's end owns the recipient's end; the recipient's end refers back
// weakly). No end keeps its delegate or the delegate's silo alive.
//
// Thread safety: an end takes no lock. registerDelegate and setOpaqueTag are
// each allowed once, before the end is used for calls; after that an end may
// be used from any thread, though normally only from its holder's silo.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXIntersiloInterface.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxyDelegateProtocol.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloReturnAddress.h"
#include "geofixd/Daemon/Intersilo/GXSilo.h"

class GXIntersiloProxy : public std::enable_shared_from_this<GXIntersiloProxy> {
 public:
  using DelegatePtr = std::shared_ptr<GXIntersiloProxyDelegateProtocol>;
  using InterfacePtr = std::shared_ptr<const GXIntersiloInterface>;

  // The caller's end of a new pair for `recipient` living in `silo`.
  static std::shared_ptr<GXIntersiloProxy> proxyForRecipientObject(const DelegatePtr& recipient,
                                                                   const std::shared_ptr<GXSilo>& silo,
                                                                   InterfacePtr inboundInterface,
                                                                   InterfacePtr outboundInterface);
  ~GXIntersiloProxy();
  GXIntersiloProxy(const GXIntersiloProxy&) = delete;
  GXIntersiloProxy& operator=(const GXIntersiloProxy&) = delete;

  // Once per end; a second call stops the process.
  void registerDelegate(const DelegatePtr& delegate, const std::shared_ptr<GXSilo>& silo);
  // Once per end (a tag already set, i.e. not 0, stops the process).
  void setOpaqueTag(uint64_t tag);

  uint64_t opaqueTag() const { return opaqueTag_; }
  DelegatePtr delegate() const { return delegate_.lock(); }
  std::shared_ptr<GXSilo> delegateSilo() const { return delegateSilo_.lock(); }
  const InterfacePtr& delegateInterface() const { return delegateInterface_; }
  const InterfacePtr& proxiedInterface() const { return proxiedInterface_; }
  std::shared_ptr<GXIntersiloProxy> peer() const { return peer_.lock(); }
  // An end passes for an object adopting its proxied protocol.
  bool conformsToProtocol(const GXIntersiloProtocol& protocol) const;
  // The info of an operation of the proxied interface, or null.
  const GXIntersiloInterfaceSelectorInfo* methodSignatureForSelector(const GXIntersiloProtocol::Selector& sel) const;
  // "<GXIntersiloProxy: peer silo:<identifier>, peer tag:<tag>>".
  std::string description() const;

  template <class R, class C, class... P, class... A>
  void async(R (C::*op)(P...), A&&... args) {
    static_assert(sizeof...(P) == sizeof...(A), "wrong number of arguments");
    const GXIntersiloInterfaceSelectorInfo& info = infoFor(GXIntersiloProtocol::Selector::of(op), false);
    std::tuple<std::decay_t<P>...> captured(std::forward<A>(args)...);
    prepareArguments(info, captured, std::index_sequence_for<P...>{});
    Target t = target();
    if (!t.silo) return;
    t.silo->async([object = std::move(t.object), op, captured = std::move(captured)]() mutable {
      DelegatePtr o = object.lock();
      if (!o || !o->valid()) return;
      C* c = castTarget<C>(o.get());
      std::apply([&](auto&... a) { (c->*op)(std::move(a)...); }, captured);
    });
  }

  template <class C, class... P, class... A>
  void asyncJoined(void (C::*op)(P...), A&&... args) {
    static_assert(sizeof...(P) == sizeof...(A), "wrong number of arguments");
    static_assert(((!std::is_same_v<std::decay_t<P>, GXIntersiloReturnAddress> &&
                    !gx_intersilo_detail::IsStdFunction<std::decay_t<P>>::value) && ...),
                  "a joined call carries no return address and no reply");
    using Run = JoinedCall<C, void (C::*)(P...), std::tuple<std::decay_t<P>...>>;
    const std::shared_ptr<GXIntersiloProxy> p = peer_.lock();
    if (p) {
      // The held batch keeps the silo it holds a task for, so that silo is
      // found by identity without taking a reference to it.
      if (std::function<void()>* last = GXSilo::AsyncBatch::lastHeld(p->delegateSilo_)) {
        // Compared in place: a target joining a call copies no argument, and
        // the call was checked against this interface when it was made.
        Run* run = last->target<Run>();
        if (run && run->op == op && run->checkedBy == proxiedInterface_) {
          if (run->lastArgs() == std::forward_as_tuple(std::as_const(args)...)) {
            // Room for a walk's usual hand-over group at once, not grown by doubling.
            std::vector<std::weak_ptr<GXIntersiloProxyDelegateProtocol>>& joined = run->lastJoined();
            if (joined.empty()) joined.reserve(kJoinedRoom);
            joined.push_back(p->delegate_);
          } else {
            // The next publication of a run of them (a batch's entries): it
            // rides in the same task, after the calls already in it.
            run->later.push_back(
                {std::tuple<std::decay_t<P>...>(std::forward<A>(args)...), p->delegate_, {}});
          }
          return;
        }
      }
    }
    infoFor(GXIntersiloProtocol::Selector::of(op), false);
    if (!p) return;
    const std::shared_ptr<GXSilo> silo = p->delegateSilo_.lock();
    if (!silo) return;
    silo->async(Run{op, std::tuple<std::decay_t<P>...>(std::forward<A>(args)...), p->delegate_, {},
                    proxiedInterface_, {}});
  }

  template <class R, class C, class... P, class... A>
  R syncget(R (C::*op)(P...), A&&... args) {
    static_assert(!std::is_void_v<R>, "syncget operations return a value");
    static_assert(sizeof...(P) == sizeof...(A), "wrong number of arguments");
    const GXIntersiloInterfaceSelectorInfo& info = infoFor(GXIntersiloProtocol::Selector::of(op), true);
    std::tuple<std::decay_t<P>...> captured(std::forward<A>(args)...);
    prepareArguments(info, captured, std::index_sequence_for<P...>{});
    std::decay_t<R> result{};
    Target t = target();
    if (!t.silo) return result;
    DelegatePtr o = t.object.lock();
    if (!o) return result;
    std::weak_ptr<GXIntersiloProxyDelegateProtocol> object = t.object;
    o->performSyncOnSilo(*t.silo, [&] {
      DelegatePtr live = object.lock();
      if (!live || !live->valid()) return;
      C* c = castTarget<C>(live.get());
      result = std::apply([&](auto&... a) -> R { return (c->*op)(std::move(a)...); }, captured);
    });
    return result;
  }

 private:
  static constexpr std::size_t kJoinedRoom = 8;

  // One call of asyncJoined and the targets that joined it, then the calls
  // of the same operation with other arguments made right after it, each
  // with its own targets; they run in the order they were made.
  template <class C, class Op, class Args>
  struct JoinedCall {
    struct Later {
      Args args;
      std::weak_ptr<GXIntersiloProxyDelegateProtocol> first;
      std::vector<std::weak_ptr<GXIntersiloProxyDelegateProtocol>> joined;
    };
    Op op;
    Args args;
    // The target that made the call sits inline, so that a call no other
    // target joins allocates nothing beyond its task.
    std::weak_ptr<GXIntersiloProxyDelegateProtocol> first;
    std::vector<std::weak_ptr<GXIntersiloProxyDelegateProtocol>> joined;
    // The interface the calls were checked against.
    InterfacePtr checkedBy;
    std::vector<Later> later;

    const Args& lastArgs() const { return later.empty() ? args : later.back().args; }
    std::vector<std::weak_ptr<GXIntersiloProxyDelegateProtocol>>& lastJoined() {
      return later.empty() ? joined : later.back().joined;
    }
    void operator()() {
      deliver(first, args);
      for (const auto& object : joined) deliver(object, args);
      for (const Later& call : later) {
        deliver(call.first, call.args);
        for (const auto& object : call.joined) deliver(object, call.args);
      }
    }
    void deliver(const std::weak_ptr<GXIntersiloProxyDelegateProtocol>& object, const Args& callArgs) {
      DelegatePtr o = object.lock();
      if (!o || !o->valid()) return;
      C* c = castTarget<C>(o.get());
      std::apply([&](const auto&... a) { (c->*op)(a...); }, callArgs);
    }
  };

  struct Target {
    std::weak_ptr<GXIntersiloProxyDelegateProtocol> object;
    std::shared_ptr<GXSilo> silo;
  };
  GXIntersiloProxy(InterfacePtr delegateInterface, InterfacePtr proxiedInterface);

  // The info of `sel` in the proxied interface; stops the process when there
  // is none or when the call kind does not match its declaration.
  const GXIntersiloInterfaceSelectorInfo& infoFor(const GXIntersiloProtocol::Selector& sel, bool synchronous) const;
  Target target() const;
  [[noreturn]] static void refuseTarget(const char* protocolType);
  void requireReplyCaller() const;
  void substituteReturnAddress(GXIntersiloReturnAddress& address) const;

  template <class C>
  static C* castTarget(GXIntersiloProxyDelegateProtocol* object) {
    // The protocols are virtual bases, so the cast walks the class graph; but
    // within one complete type the C part sits at a fixed distance from the
    // start of the object, so the thread keeps the last type's distance: the
    // targets of a joined call are all of one type and walk once.
    thread_local const std::type_info* lastType = nullptr;
    thread_local std::ptrdiff_t lastOffset = 0;
    const std::type_info& type = typeid(*object);
    // The complete object is found without a walk.
    auto* base = static_cast<char*>(dynamic_cast<void*>(object));
    if (lastType == &type) return reinterpret_cast<C*>(base + lastOffset);
    C* c = dynamic_cast<C*>(object);
    if (!c) refuseTarget(typeid(C).name());
    lastType = &type;
    lastOffset = reinterpret_cast<char*>(c) - base;
    return c;
  }

  template <class Tuple, std::size_t... I>
  void prepareArguments(const GXIntersiloInterfaceSelectorInfo& info, Tuple& t, std::index_sequence<I...>) const {
    (prepareArgument(info, static_cast<int>(I) + 2, std::get<I>(t)), ...);
  }
  template <class T>
  void prepareArgument(const GXIntersiloInterfaceSelectorInfo& info, int position, T& value) const {
    if constexpr (std::is_same_v<T, GXIntersiloReturnAddress>) {
      if (info.returnAddressIndex() == position) substituteReturnAddress(value);
    } else if constexpr (gx_intersilo_detail::IsStdFunction<T>::value) {
      if (info.replyBlockIndex() == position) value = makeRelay(value);
    }
  }
  // The relay pins the caller with a std::weak_ptr for each reply rather than
  // a GXWeakPtr: callers are shared-owned (the vendor's table, proxies,
  // notifier clients) and their last holder may let go on any thread, so only
  // a strong reference taken in the caller's silo keeps the reply off an
  // object being destroyed elsewhere.
  template <class Ret, class... X>
  std::function<Ret(X...)> makeRelay(const std::function<Ret(X...)>& reply) const {
    requireReplyCaller();
    if (!reply) return reply;
    return [silo = delegateSilo_, caller = delegate_, reply](X... x) -> Ret {
      if (std::shared_ptr<GXSilo> s = silo.lock()) {
        s->async([caller, reply, args = std::tuple<std::decay_t<X>...>(std::forward<X>(x)...)]() mutable {
          DelegatePtr c = caller.lock();
          if (!c || !c->valid()) return;
          std::apply([&](auto&... a) { reply(a...); }, args);
        });
      }
      if constexpr (!std::is_void_v<Ret>) return Ret{};
    };
  }

  std::weak_ptr<GXIntersiloProxy> peer_;
  std::shared_ptr<GXIntersiloProxy> asymStrongPeer_;
  uint64_t opaqueTag_ = 0;
  std::weak_ptr<GXIntersiloProxyDelegateProtocol> delegate_;
  std::weak_ptr<GXSilo> delegateSilo_;
  bool delegateRegistered_ = false;
  InterfacePtr delegateInterface_;
  InterfacePtr proxiedInterface_;
  // The info looked up last (owned by proxiedInterface_): the usual run of
  // calls of one operation costs no map lookup.
  mutable std::atomic<const GXIntersiloInterfaceSelectorInfo*> last_{nullptr};
};
