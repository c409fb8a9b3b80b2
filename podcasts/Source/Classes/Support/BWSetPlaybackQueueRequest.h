// BWSetPlaybackQueueRequest: one request to play: the queue, a private copy
// of the caller's context, whether to start playing, and the completion,
// called at most once however often finish() is called.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "podcasts/Source/Classes/Support/BWPlaybackContext.h"

class BWPlayerManifest;

class BWSetPlaybackQueueRequest {
 public:
  using Completion = std::function<void(bool)>;

  static std::shared_ptr<BWSetPlaybackQueueRequest> requestWithContext(std::optional<BWPlaybackContext> context);

  // Falls back to the default context (logged) when there is none; valid
  // only with a manifest.
  bool validate();
  void finish(bool result);

  const std::shared_ptr<BWPlayerManifest>& manifest() const { return manifest_; }
  void setManifest(std::shared_ptr<BWPlayerManifest> manifest) { manifest_ = std::move(manifest); }
  const std::optional<BWPlaybackContext>& context() const { return context_; }
  void setContext(std::optional<BWPlaybackContext> context) { context_ = context; }
  bool startPlayback() const { return startPlayback_; }
  void setStartPlayback(bool start) { startPlayback_ = start; }
  const Completion& completion() const { return completion_; }
  void setCompletion(Completion completion) { completion_ = std::move(completion); }

 private:
  std::shared_ptr<BWPlayerManifest> manifest_;
  std::optional<BWPlaybackContext> context_;
  bool startPlayback_ = false;
  Completion completion_;
};
