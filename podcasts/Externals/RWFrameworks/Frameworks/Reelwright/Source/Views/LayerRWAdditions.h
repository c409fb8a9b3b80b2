// Layer(RWAdditions): pausing and resuming a layer's animations on its own
// clock, finding an animation by key path, and every layer below one.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/Layer.h"

class LayerRWAdditions {
 public:
  using Layer = plat::ui::Layer;
  using LayerRef = plat::ui::LayerRef;

  static bool isPaused(const Layer& layer);
  // Holds the layer's clock at its present time (a paused layer stays as it is).
  static void pause(Layer& layer);
  // Lets the clock run again from where it was held (a running layer stays as it is).
  static void resume(Layer& layer);
  static plat::ui::AnimationRef animationForKeyPath(const Layer& layer, const std::string& keyPath);
  // Each sublayer, then its own tree, then its mask's tree, depth first.
  static void addSublayersToArray(const Layer& layer, std::vector<LayerRef>& out);
  static std::vector<LayerRef> allSublayers(const Layer& layer);
  static void encodeTreeToFile(const Layer& layer, const std::string& path);
};
