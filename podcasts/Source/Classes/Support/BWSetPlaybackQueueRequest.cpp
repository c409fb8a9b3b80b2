/*
 * Builds a playback request around a copied context, supplies a default one during validation, and
 * reports the outcome through a completion that is given up on first use.
 */
#include "podcasts/Source/Classes/Support/BWSetPlaybackQueueRequest.h"

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"

std::shared_ptr<BWSetPlaybackQueueRequest> BWSetPlaybackQueueRequest::requestWithContext(
    std::optional<BWPlaybackContext> context) {
  auto request = std::make_shared<BWSetPlaybackQueueRequest>();
  request->context_ = context;
  return request;
}

bool BWSetPlaybackQueueRequest::validate() {
  if (!context_) {
    RW_LOG("Falling back to the default playback context.");
    context_ = BWPlaybackContext::defaultContext();
  }
  return manifest_ != nullptr;
}

void BWSetPlaybackQueueRequest::finish(bool result) {
  // Taken out first: the completion runs once even when it finishes the
  // request again.
  Completion completion = std::move(completion_);
  // A moved-from std::function has an unspecified state, so it is emptied explicitly for the next
  // call's test.
  completion_ = nullptr;
  if (completion) completion(result);
}
