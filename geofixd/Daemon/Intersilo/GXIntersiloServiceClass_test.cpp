#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"

#include <gtest/gtest.h>

#include <string>

#include "geofixd/Daemon/Intersilo/GXIntersiloService.h"

namespace {

const GXIntersiloServiceClass& named(const char* name) {
  auto* cls = new GXIntersiloServiceClass;  // the registry keeps it until exit
  cls->name = name;
  GXIntersiloServiceClass::registerClass(*cls);
  return *cls;
}

// A two-part look-up finds exactly what the joined name finds, wherever the
// split falls and whatever neighbours the registry holds.
TEST(GXIntersiloServiceClass, TwoPartNameFindsTheJoinedName) {
  const GXIntersiloServiceClass* plain = &named("GXSplitProbe");
  const GXIntersiloServiceClass* adapter = &named("GXSplitProbeAdapter");
  const GXIntersiloServiceClass* longer = &named("GXSplitProbeAdapterX");
  named("GXSplitProbeA");
  named("GXSplitProbf");
  struct Case {
    const char* head;
    const char* tail;
  };
  for (const Case& c : {Case{"GXSplitProbe", "Adapter"}, Case{"GXSplitProbeAd", "apter"}, Case{"", "GXSplitProbe"},
                        Case{"GXSplitProbe", ""}, Case{"GXSplit", "ProbeAdapterX"}, Case{"GXSplitProbeAdapter", "X"},
                        Case{"GXSplitProbe", "Adapt"}, Case{"GXSplitProbeAdapterXY", ""}, Case{"GXSplitProb", "e_"},
                        Case{"GXSplitProbeAdaptes", ""}, Case{"", ""}}) {
    const std::string joined = std::string(c.head) + c.tail;
    EXPECT_EQ(GXIntersiloServiceClass::classNamed(c.head, c.tail), GXIntersiloServiceClass::classNamed(joined))
        << c.head << " + " << c.tail;
  }
  EXPECT_EQ(GXIntersiloServiceClass::classNamed("GXSplitProbe", "Adapter"), adapter);
  EXPECT_EQ(GXIntersiloServiceClass::classNamed("GXSplitProbeAdapter", "X"), longer);
  EXPECT_EQ(GXIntersiloServiceClass::classNamed("GXSplit", "Probe"), plain);
  EXPECT_EQ(GXIntersiloServiceClass::classNamed("GXSplitProbe", "Adapt"), nullptr);
}

class GXLateProbe final : public GXIntersiloService {
 public:
  static std::shared_ptr<GXSilo> getSilo() { return nullptr; }
};

// A class reached before its registration (a service made directly, say)
// is still found under the name it is registered with.
TEST(GXIntersiloServiceClass, RegistrationNamesTheClassAlsoWhenItWasReachedBefore) {
  const GXIntersiloServiceClass& first = GXIntersiloServiceClass::of<GXLateProbe>(nullptr);
  EXPECT_EQ(first.name, "GXLateProbe");
  EXPECT_TRUE(GXIntersiloServiceClass::registerClass<GXLateProbe>("GXLateProbeAdapter"));
  const GXIntersiloServiceClass* found = GXIntersiloServiceClass::classNamed("GXLateProbeAdapter");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->name, "GXLateProbeAdapter");
  EXPECT_EQ(found->create, first.create);
  EXPECT_EQ(found->getSilo, first.getSilo);
  // Registering again keeps the one entry.
  GXIntersiloServiceClass::registerClass<GXLateProbe>("GXLateProbeAdapter");
  EXPECT_EQ(GXIntersiloServiceClass::classNamed("GXLateProbeAdapter"), found);
}

}  // namespace
