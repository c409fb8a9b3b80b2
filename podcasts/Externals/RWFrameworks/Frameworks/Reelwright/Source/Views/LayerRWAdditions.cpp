/*
 * Pauses a layer by setting its speed to 0 with its local time kept as the time offset, and
 * resumes it with a begin time shifted by the hold. The tree walk fills one vector through
 * recursion.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Views/LayerRWAdditions.h"

#include "platform/ui/UIClock.h"

bool LayerRWAdditions::isPaused(const Layer& l) { return l.speed() == 0; }

void LayerRWAdditions::pause(Layer& l) {
  if (isPaused(l)) return;
  // Read before the speed becomes 0, because the conversion depends on the speed.
  const double t = l.convertTime(plat::ui::UIClock::now());
  l.setSpeed(0);
  l.setTimeOffset(t);
}

void LayerRWAdditions::resume(Layer& l) {
  if (!isPaused(l)) return;
  const double p = l.timeOffset();
  l.setSpeed(1);
  // Both are cleared before the conversion, which would otherwise count them in. Held at 0.5 and
  // resumed at 4.0, a top layer gets begin time 3.5 and runs on from 0.5.
  l.setTimeOffset(0);
  l.setBeginTime(0);
  l.setBeginTime(l.convertTime(plat::ui::UIClock::now()) - p);
}

plat::ui::AnimationRef LayerRWAdditions::animationForKeyPath(const Layer& l, const std::string& keyPath) {
  for (const std::string& key : l.animationKeys())
    if (auto a = l.animation(key); a && a->keyPath == keyPath) return a;
  return nullptr;
}

void LayerRWAdditions::addSublayersToArray(const Layer& l, std::vector<LayerRef>& out) {
  for (const LayerRef& s : l.sublayers()) {
    out.push_back(s);
    addSublayersToArray(*s, out);
    if (s->mask()) {
      out.push_back(s->mask());
      addSublayersToArray(*s->mask(), out);
    }
  }
}

std::vector<plat::ui::LayerRef> LayerRWAdditions::allSublayers(const Layer& l) {
  std::vector<LayerRef> out;
  out.reserve(100);
  addSublayersToArray(l, out);
  return out;
}

void LayerRWAdditions::encodeTreeToFile(const Layer&, const std::string&) {}
