/*
 * Checks that a SafeFunctor forwards to its function once fn is set, and that before then it logs
 * its name and returns a zero value, for int, pointer and void results.
 */
#include "geofixd/Daemon/Providers/Location/GPS/SafeFunctor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "geofixd/Shared/testing/GXLogCapture.h"

namespace {

using ::testing::HasSubstr;

int calls = 0;
int add(int a, int b) { return a + b; }
void touch() { ++calls; }

TEST(SafeFunctor, ResolvedCallsThrough) {
  SafeFunctor<int, int, int> f{"pf_add"};
  f.fn = &add;
  EXPECT_EQ(f(2, 3), 5);
  SafeFunctor<void> g{"pf_touch"};
  g.fn = &touch;
  g();
  EXPECT_EQ(calls, 1);
}

TEST(SafeFunctor, UnresolvedReportsItsNameAndAnswersZero) {
  // The counter is shared with the test above, so compare with its current value rather than 0.
  const int before = calls;
  GXLogCapture log;
  SafeFunctor<int, int, int> f{"pf_GlctReqStart"};
  EXPECT_EQ(f(2, 3), 0);
  int x = 0;
  SafeFunctor<int*, int*> p{"pf_GlctReqCreateDefault"};
  EXPECT_EQ(p(&x), nullptr);
  // With a void result, return R() is still valid and yields nothing.
  SafeFunctor<void> v{"pf_GpsHalKickGll"};
  v();
  EXPECT_EQ(calls, before);
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("pf_GlctReqStart: derefrencing NULL function"));
  EXPECT_THAT(text, HasSubstr("pf_GlctReqCreateDefault: derefrencing NULL function"));
  EXPECT_THAT(text, HasSubstr("pf_GpsHalKickGll: derefrencing NULL function"));
}

}  // namespace
