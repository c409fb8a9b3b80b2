#include "podcasts/Source/Classes/Database/BWTextQuery.h"

#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWPodcastPredicate.h"
#include "podcasts/Source/Classes/Extensions/PredicateBWAdditions.h"

using P = PredicateBWAdditions;
using plat::objectgraph::PredicateRef;

namespace {

// The length of the blank at `at` (a tab or a Unicode space separator), 0
// when there is none.
size_t blankAt(const std::string& s, size_t at) {
  if (s[at] == ' ' || s[at] == '\t') return 1;
  if (s.compare(at, 2, "\xc2\xa0") == 0) return 2;  // U+00A0
  if (at + 3 > s.size()) return 0;
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[at + i]); };
  if (b(0) == 0xe1 && b(1) == 0x9a && b(2) == 0x80) return 3;                  // U+1680
  if (b(0) == 0xe2 && b(1) == 0x80 && (b(2) <= 0x8a || b(2) == 0xaf)) {        // U+2000..U+200A, U+202F
    return b(2) >= 0x80 ? 3 : 0;
  }
  if (b(0) == 0xe2 && b(1) == 0x81 && b(2) == 0x9f) return 3;                  // U+205F
  if (b(0) == 0xe3 && b(1) == 0x80 && b(2) == 0x80) return 3;                  // U+3000
  return 0;
}

// A blank or a line break (also NEL and the line and paragraph separators).
size_t spaceAt(const std::string& s, size_t at) {
  if (size_t n = blankAt(s, at)) return n;
  char c = s[at];
  if (c == '\n' || c == '\r' || c == '\v' || c == '\f') return 1;
  if (s.compare(at, 2, "\xc2\x85") == 0) return 2;
  if (s.compare(at, 3, "\xe2\x80\xa8") == 0 || s.compare(at, 3, "\xe2\x80\xa9") == 0) return 3;
  return 0;
}

// The length of the space ending at `end` (exclusive), 0 when there is none.
size_t spaceBefore(const std::string& s, size_t end) {
  for (size_t n = 1; n <= 3 && n <= end; ++n)
    if (spaceAt(s, end - n) == n) return n;
  return 0;
}

// One AND of all the terms, not one nested in the next: a text of many words
// would nest as deep, past what the store's statements and the stack take.
PredicateRef allOf(const std::vector<std::string>& words, const char* key) {
  std::vector<PredicateRef> terms;
  for (const auto& w : words) terms.push_back(P::format("%K contains[cl] %@", {key, w}));
  return plat::objectgraph::Predicate::andPredicate(std::move(terms));
}

}  // namespace

std::vector<std::string> BWTextQuery::wordsForText(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end)
    if (size_t n = spaceAt(text, begin)) begin += n;
    else break;
  while (end > begin)
    if (size_t n = spaceBefore(text, end)) end -= n;
    else break;
  std::vector<std::string> words;
  std::string word;
  for (size_t i = begin; i < end;) {
    if (size_t n = blankAt(text, i)) {
      words.push_back(std::move(word));
      word.clear();
      i += n;
    } else {
      word.push_back(text[i++]);
    }
  }
  words.push_back(std::move(word));
  return words;
}

PredicateRef BWTextQuery::podcastPredicateForWords(const std::vector<std::string>& words) {
  return P::AND(BWPodcastPredicate::predicateForAllPodcasts(), P::OR(allOf(words, "title"), allOf(words, "itemDescription")));
}

PredicateRef BWTextQuery::episodePredicateForWords(const std::vector<std::string>& words) {
  return P::OR(allOf(words, "title"), allOf(words, "itemDescription"));
}

void BWTextQuery::runQueryWithText(const std::string& text) {
  setEpisodeSortDescriptors({{"pubDate", false}, {"episodeLevel", true}, {"title", true}});
  setPodcastSortDescriptors({{"title", true}});
  std::vector<std::string> words = wordsForText(text);
  runQueryWithPodcastPredicate(podcastPredicateForWords(words), episodePredicateForWords(words));
}

std::optional<std::string> BWTextQuery::titleForPodcastUuid(const std::optional<std::string>& uuid) {
  if (!uuid) return std::nullopt;
  auto ctx = BWLibrary::sharedInstance().mainOrPrivateContext();
  std::optional<std::string> title;
  ctx->performAndWait([&] {
    if (BWPodcast p = BWPodcast::podcastForUuid(*ctx, *uuid)) title = p.title();
  });
  return title;
}
