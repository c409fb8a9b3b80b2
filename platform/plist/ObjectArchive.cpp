/*
 * Flattens a tree of values into the numbered object list of a keyed archive, and rebuilds the
 * tree from such a list. Encoder walks the tree depth first, appending to one list and handing
 * back either an inline number or boolean or a UID that names a list index. Decoder starts at the
 * root's reference and follows UIDs, copying what they name within its limits. Both report failure
 * as a null value with the reason in `error`, which the public functions pass on to the caller.
 */
#include "platform/plist/ObjectArchive.h"

#include <map>

namespace plat::plist {

namespace {

constexpr const char* kUidKey = "CF$UID";

ValueRef uid(int64_t n) {
  auto d = Value::dictionary();
  d->setEntry(kUidKey, Value::int64(n));
  return d;
}

// The UID a value holds, or -1.
int64_t uidOf(const Value& v) {
  // A float, a negative number or a second entry makes it no UID; -1 is free as the answer because
  // indexes start at 0.
  if (!v.is(Kind::Dictionary) || v.size() != 1) return -1;
  ValueRef n = v.entry(kUidKey);
  int64_t out = -1;
  if (!n || !n->is(Kind::Number) || n->isFloat() || !n->numberAs(out) || out < 0) return -1;
  return out;
}

struct Encoder {
  // Index 0 is taken from the start, so `add` never returns 0 and UID 0 can stand for null.
  ValueRef objects = Value::array({Value::string("$null")});
  std::map<std::string, int64_t> classes;
  std::string error;

  int64_t add(ValueRef v) {
    objects->append(std::move(v));
    return static_cast<int64_t>(objects->size() - 1);
  }

  // One description per class name: two objects of class "A" both refer to the index made for the
  // first.
  int64_t classRef(const std::string& name) {
    auto it = classes.find(name);
    if (it != classes.end()) return it->second;
    auto d = Value::dictionary();
    d->setEntry("$classname", Value::string(name));
    d->setEntry("$classes", Value::array({Value::string(name), Value::string("NSObject")}));
    return classes[name] = add(d);
  }

  // The inline value or UID reference standing for `v`.
  ValueRef encode(const Value& v, size_t depth) {
    // The root is at depth 0, so 64 levels below it pass and the 65th is refused; the decoder
    // counts the same way.
    if (depth > kMaxArchiveDepth) {
      error = "the object graph is nested too deeply";
      return nullptr;
    }
    switch (v.kind()) {
      case Kind::Number:
      case Kind::Boolean: return v.copy();
      case Kind::Null: return uid(0);
      case Kind::String:
      case Kind::Data:
      case Kind::Date: return uid(add(v.copy()));
      case Kind::Array: {
        auto refs = Value::array();
        for (const auto& child : v.elements()) {
          ValueRef e = encode(*child, depth + 1);
          if (!e) return nullptr;
          refs->append(e);
        }
        auto object = Value::dictionary();
        object->setEntry("NS.objects", refs);
        // Children were added first: [5, "a"] as root gives "a" index 1, the array 2 and its class
        // 3, with 5 inline.
        int64_t self = add(object);
        object->setEntry(kArchiveClassKey, uid(classRef("NSArray")));
        return uid(self);
      }
      case Kind::Dictionary: {
        ValueRef cls = v.entry(kArchiveClassKey);
        if (!cls || !cls->is(Kind::String)) {
          error = "a dictionary without a \"$class\" is not an object";
          return nullptr;
        }
        auto object = Value::dictionary();
        // Added while still empty, so it takes its index before its children; the entries set
        // below reach the list because it holds this same object. {"$class": "A", "name": "x"} as
        // root gives the object 1, "x" 2 and the class 3.
        int64_t self = add(object);
        for (const auto& [key, child] : v.entries()) {
          // The class name is replaced by a UID after the loop; encoded here, it would become an
          // ordinary string object.
          if (key == kArchiveClassKey) continue;
          ValueRef e = encode(*child, depth + 1);
          if (!e) return nullptr;
          object->setEntry(key, e);
        }
        object->setEntry(kArchiveClassKey, uid(classRef(cls->str())));
        return uid(self);
      }
      default:
        error = std::string("a ") + kindName(v.kind()) + " value cannot be archived";
        return nullptr;
    }
  }
};

// Serves one archive: the counters run over the whole walk, and a refusal leaves flags in
// `inProgress` set. `objects` and `allowed` are references and must outlive it.
struct Decoder {
  const std::vector<ValueRef>& objects;
  const std::set<std::string>& allowed;
  std::vector<char> inProgress;
  size_t visited = 0;
  // Bytes of the strings and data made so far: one stored string that many
  // references name is copied at each, so a small archive could expand
  // without bound.
  uint64_t expandedBytes = 0;
  std::string error;

  ValueRef refuse(std::string why) {
    error = std::move(why);
    return nullptr;
  }

  // Empty for a missing or unusable class, which `value` refuses. Index 0 does not count as a
  // class, being the null object's.
  std::string className(const Value& object) {
    ValueRef c = object.entry(kArchiveClassKey);
    int64_t ref = c ? uidOf(*c) : -1;
    if (ref <= 0 || static_cast<size_t>(ref) >= objects.size()) return {};
    const Value& desc = *objects[static_cast<size_t>(ref)];
    ValueRef name = desc.is(Kind::Dictionary) ? desc.entry("$classname") : nullptr;
    return name && name->is(Kind::String) ? name->str() : std::string();
  }

  // A coded value: inline, or a reference into "$objects".
  ValueRef value(const Value& coded, size_t depth) {
    if (depth > kMaxArchiveDepth) return refuse("the archive is nested too deeply");
    // Counts visits, not stored objects: one named twice is walked twice, and inline numbers count
    // too.
    if (++visited > kMaxArchiveObjects) return refuse("the archive holds too many objects");
    int64_t ref = uidOf(coded);
    if (ref < 0) {
      if (coded.is(Kind::Number) || coded.is(Kind::Boolean)) return coded.copy();
      return refuse(std::string("an inline ") + kindName(coded.kind()) + " value");
    }
    if (static_cast<size_t>(ref) >= objects.size()) return refuse("a reference outside the archive's objects");
    // Decided before the list is consulted, so index 0 reads as null whatever is stored there.
    if (ref == 0) return Value::null();
    size_t at = static_cast<size_t>(ref);
    // The flag is set only while the object's own children are decoded: two siblings may name the
    // same object, but one that leads back to itself is refused.
    if (inProgress[at]) return refuse("a reference cycle");
    const Value& target = *objects[at];
    switch (target.kind()) {
      case Kind::String:
      case Kind::Data:
        // Counted before the copy is made; a 1000-byte string named 50 times adds 50000.
        expandedBytes += target.is(Kind::String) ? target.str().size() : target.bytes().size();
        if (expandedBytes > kMaxExpandedBytes) return refuse("the archive expands to too many bytes");
        return target.copy();
      case Kind::Date:
      case Kind::Number:
      case Kind::Boolean: return target.copy();
      case Kind::Dictionary: break;
      default: return refuse(std::string("an object of kind ") + kindName(target.kind()));
    }
    std::string cls = className(target);
    if (cls.empty()) return refuse("an object without a class");
    inProgress[at] = 1;
    ValueRef out;
    if (cls == "NSArray" || cls == "NSMutableArray") {
      ValueRef refs = target.entry("NS.objects");
      if (!refs || !refs->is(Kind::Array)) return refuse("an array without its objects");
      out = Value::array();
      for (const auto& e : refs->elements()) {
        ValueRef element = value(*e, depth + 1);
        if (!element) return nullptr;
        out->append(element);
      }
    } else {
      // Checked before any coded key is followed, so a refused class costs no further decoding.
      if (!allowed.count(cls)) return refuse("class " + cls + " is not allowed");
      out = Value::dictionary();
      out->setEntry(kArchiveClassKey, Value::string(cls));
      for (const auto& [key, coded] : target.entries()) {
        if (key == kArchiveClassKey) continue;
        ValueRef v = value(*coded, depth + 1);
        if (!v) return nullptr;
        out->setEntry(key, v);
      }
    }
    inProgress[at] = 0;
    return out;
  }
};

}  // namespace

bool encodeObjectArchive(const Value& root, Format format, std::vector<uint8_t>& out, Error* error) {
  Encoder e;
  ValueRef top = e.encode(root, 0);
  if (!top) return reportError(error, kErrorUnsupportedKind, e.error);
  auto archive = Value::dictionary();
  archive->setEntry("$archiver", Value::string("NSKeyedArchiver"));
  archive->setEntry("$version", Value::int64(100000));
  auto topDict = Value::dictionary();
  // A number or boolean root comes back inline; it is stored as an object here, so "root" is a UID
  // in either case.
  topDict->setEntry("root", top->is(Kind::Dictionary) ? top : uid(e.add(top)));
  archive->setEntry("$top", topDict);
  archive->setEntry("$objects", e.objects);
  return encode(*archive, format, out, error);
}

ValueRef decodeObjectArchive(const void* bytes, size_t length, const std::set<std::string>& allowedClasses,
                             Error* error) {
  ValueRef archive = decode(bytes, length, error);
  if (!archive) return nullptr;
  auto malformed = [&](const std::string& why) {
    reportError(error, kErrorMalformed, "not an object archive: " + why);
    return nullptr;
  };
  if (!archive->is(Kind::Dictionary)) return malformed("the root is not a dictionary");
  ValueRef archiver = archive->entry("$archiver");
  if (!archiver || !archiver->is(Kind::String) || archiver->str() != "NSKeyedArchiver") return malformed("no archiver");
  ValueRef objects = archive->entry("$objects");
  ValueRef top = archive->entry("$top");
  if (!objects || !objects->is(Kind::Array) || objects->size() == 0) return malformed("no objects");
  ValueRef root = top && top->is(Kind::Dictionary) ? top->entry("root") : nullptr;
  if (!root) return malformed("no root");
  Decoder d{objects->elements(), allowedClasses, std::vector<char>(objects->size(), 0), 0, 0, {}};
  ValueRef out = d.value(*root, 0);
  if (!out) {
    reportError(error, kErrorMalformed, "object archive refused: " + d.error);
    return nullptr;
  }
  return out;
}

}  // namespace plat::plist
