// Parses arbitrary predicate text (with a few arguments of each kind); what
// parses must write SQL or fail cleanly, and evaluate in memory without
// faulting.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/objectgraph/Predicate.h"
#include "platform/objectgraph/internal/TestModel.h"

namespace {

class Subject : public plat::objectgraph::PredicateSubject {
 public:
  plat::objectgraph::PredicateValue valueForKeyPath(const std::vector<std::string>& path) const override {
    if (path.size() == 1 && path[0] == "title") return {std::string("Some Title")};
    if (path.size() == 1 && path[0] == "flags") return {int64_t{5}};
    return {};
  }
  plat::objectgraph::ObjectID selfID() const override { return {}; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace plat::objectgraph;
  static auto model = *ObjectModel::fromValue(*testing::libraryModel());
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<PredicateArg> args;
  // As many arguments as the text has specifiers, cycling through the kinds.
  size_t specifiers = 0;
  for (size_t i = 0; i + 1 < text.size(); ++i)
    if (text[i] == '%') ++specifiers;
  for (size_t i = 0; i < specifiers && i < 64; ++i) {
    switch (i % 4) {
      case 0: args.emplace_back("title"); break;
      case 1: args.emplace_back(int64_t{3}); break;
      case 2: args.emplace_back(std::vector<std::string>{"a", "b"}); break;
      default: args.emplace_back(nullptr); break;
    }
  }
  auto p = Predicate::parse(text, args);
  if (!p.ok()) {
    if (p.status().message().empty()) std::abort();
    return 0;
  }
  for (const auto& e : model->entities()) {
    std::string sql;
    std::vector<PredicateValue> bindings;
    (void)(*p)->writeSql(*model, *e, "t0", sql, bindings);
  }
  (void)(*p)->evaluate(Subject());
  return 0;
}
