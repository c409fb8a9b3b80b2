// RWPodcastParser: one RSS 2.0 or Atom feed document into an RWPodcastFeed,
// filled from the XML event reader's events as elements close.
//
// Elements are told apart by local name and namespace: plain (no or a blank
// namespace; in Atom documents also Atom's own namespace), the podcast
// extension ("http://<host>" + one of three DTD paths, the host a bundle
// setting) and the RSS content module. A fatal XML error ends the parse with
// everything read so far kept and parseError() set; a document that is not a
// feed gives an empty record and no error.
//
// One parser per document, used on one thread.
//
//   BWPodcastParser parser;
//   RWPodcastFeed feed = parser.parseWithData(bytes);
//   if (parser.parseError()) ...
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWPodcastFeed.h"
#include "platform/status/Status.h"
#include "platform/xml/SaxReader.h"

class RWXMLStreamOperation;

class RWPodcastParser : public plat::xml::SaxDelegate {
 public:
  // Info.plist key of the podcast-extension namespace's host, and its default.
  static constexpr const char* kNamespaceHostKey = "PodcastNamespaceHost";
  static constexpr const char* kDefaultNamespaceHost = "www.zarvo.com";
  static constexpr std::string_view kContentNamespace = "http://purl.org/rss/1.0/modules/content/";
  static constexpr std::string_view kAtomNamespace = "http://www.w3.org/2005/Atom";

  RWPodcastParser() {
    // Only the text of the elements the rules keep is asked for (see
    // startBufferingElementChars); qualified names are never read.
    setWantsCharacters(false);
    setWantsQualifiedNames(false);
    setNameTokenizer(tokenOfText);
  }
  ~RWPodcastParser() override = default;

  RWPodcastFeed parseWithData(std::string_view feedData);
  // Push-mode parsing for a document that arrives in pieces: begin, push
  // every chunk as it comes, finish.
  void beginStreamParse();
  void pushStreamData(std::string_view chunk);
  RWPodcastFeed finishStreamParse();
  // Downloads and parses at once; the block gets the feed on the download's
  // queue when the parse has ended (parseError() tells a failed download).
  void parseStreamFromURL(const std::string& url, std::function<void(const RWPodcastFeed&)> completion);

  const std::optional<plat::Status>& parseError() const { return parseError_; }
  // The record being filled; parseWithData and finishStreamParse hand it
  // over (moved out), the streaming completion gets it in place. While a
  // document is still read, its latest items may lack their dates,
  // durations and post-processing (settled in batches).
  const RWPodcastFeed& parsedFeed() const { return parsedFeed_; }
  int feedType() const { return feedType_; }

  virtual std::optional<double> dateFromRSSDateString(std::string_view text);
  std::optional<double> dateFromAtomDateString(std::string_view text);

  static std::string namespaceHost();
  static bool isVEndoroNamespace(std::string_view ns);
  static bool isContentNamespace(std::string_view ns) { return ns == kContentNamespace; }
  static std::optional<std::string> UTIByExtension(std::string_view extension);
  static std::optional<std::string> UTIFromMIMEType(std::string_view mimeType);

  // SaxDelegate
  void didStartElement(std::string_view localName, std::string_view namespaceURI, std::string_view qualifiedName,
                       const plat::xml::SaxAttributes& attributes) override;
  void didEndElement(std::string_view localName, std::string_view namespaceURI,
                     std::string_view qualifiedName) override;
  void foundCharacters(std::string_view text) override;
  void parseErrorOccurred(const plat::Status& error) override;

 private:
  enum class Space : uint8_t { kPlain, kExtension, kContent, kOther };
  // The element names the feed rules look at; any other is kOther.
  enum class Name : uint8_t {
    kOther, kRss, kFeed, kChannel, kItem, kEntry, kImage, kUrl, kTitle, kDescription, kSummary, kAuthor,
    kProvider, kNewFeedUrl, kExplicit, kCategory, kGuid, kPubDate, kEncoded, kDuration, kOrder, kEnclosure,
    kLogo, kId, kPublished, kLink, kName,
  };
  static constexpr uint8_t kNameCount = static_cast<uint8_t>(Name::kName) + 1;
  // The reader's numbers for namespace URIs, above the names'; a text that
  // is neither a name nor a namespace the rules know is kUnknownText (not 0,
  // which stands for no namespace at all).
  enum NamespaceToken : uint8_t { kBlankNamespace = kNameCount, kAtomNamespaceToken, kExtensionNamespace,
                                  kContentNamespaceToken, kUnknownText };
  // Which element gave the feed's description so far.
  enum class Source : uint8_t { kNone, kDescription, kSummary, kTitle };
  static Name nameOf(std::string_view localName);
  // UTIByExtension's answer as a literal (empty for none).
  static std::string_view utiOfExtension(std::string_view extension);
  // The reader's tokenizer: asked when the reader first meets a name or URI.
  static uint8_t tokenOfText(std::string_view text);
  Name elementName() const {
    const uint8_t t = elementNameToken();
    return t < kNameCount ? static_cast<Name>(t) : Name::kOther;
  }
  Space elementSpace() const;

  // A text kept in pendingText_ until its item is finished.
  struct PendingText {
    size_t offset = 0;
    size_t size = 0;
    bool set = false;
  };
  // What an item's elements left for finishItems: the values that need a
  // conversion (dates, durations, an Atom enclosure's length) and the item's
  // own post-processing. Done for a batch of items at a time, the code that
  // runs between two reader events stays small, so libxml2's code and ours
  // stay in the instruction cache together, while the batch's records are
  // still in the data cache. An RSS enclosure is converted at its element,
  // from the attributes at hand: kept for the batch, its texts were copied
  // twice and its record touched again after the batch's long texts.
  struct PendingItem {
    PendingItem() {}  // not zeroed whole first (see RWPodcastFeedItem)
    PendingText pubDate;  // the last date element's untrimmed text
    PendingText duration;  // the last duration of at most three parts
    PendingText enclosureLength;  // Atom: the enclosure link's length
    bool hasLink = false;  // Atom: an enclosure link waits for its length and type
    bool ended = false;  // the item's element closed: post-process it
  };
  PendingText keepText(std::string_view text);
  PendingText keepAttribute(const plat::xml::SaxAttributes& attributes, std::string_view name);
  std::string_view keptText(const PendingText& text) const;
  PendingItem& currentPending() { return pendingItems_.back(); }
  // Runs the pending conversions and post-processing of the items not
  // finished yet, then drops those post-processing removed. Before a new
  // item once a batch is full, and at the document's end.
  void finishItems();
  static constexpr size_t kItemBatch = 32;
  // About a date, a duration and a link's length, with room to spare.
  static constexpr size_t kPendingBytesPerItem = 96;

  void reset();
  // The working buffers (pending items and texts, the element text) come
  // from the thread's last parse and go back to it when a parse ends, so a
  // run of small documents does not allocate them for each.
  struct Buffers {
    std::vector<PendingItem> pendingItems;
    std::string pendingText;
    std::string elementChars;
  };
  static Buffers& spareBuffers();
  void borrowBuffers();
  void returnBuffers();
  // A buffer grown past this is not kept for the next parse.
  static constexpr size_t kSpareBufferBytes = 16 * 1024;
  void beginItem();
  void startBufferingElementChars();
  void endBufferingElementChars() {
    // Most ends close an element whose text was not kept: libxml2's text
    // handlers are already off.
    if (!shouldBufferElementChars_) return;
    shouldBufferElementChars_ = false;
    setWantsCharacters(false);
  }
  // The buffered text, trimmed and taken out of the buffer (an element's
  // text is read once, when it ends), so long texts move instead of copying
  // where the move needs no copy of its own (see takeTrimmedBuffer).
  std::string takeTrimmedBuffer();
  // The same into a record's field.
  void assignTrimmedBuffer(std::optional<std::string>& field);
  // Texts shorter than this are copied out of the buffer, longer ones move
  // unless they sit behind blanks or in much more room than they fill.
  static constexpr size_t kCopiedTextBytes = 256;
  // The most room a fresh buffer is given after a long text moved out.
  static constexpr size_t kKeptBufferBytes = 64 * 1024;
  RWPodcastFeedItem& currentItem() { return parsedFeed_.items.back(); }

  // Inlined into didStartElement and didEndElement, their only callers:
  // every element event runs one, and a call of its own (its saved
  // registers, the arguments passed on) cost a small document's parse about
  // 2 % more.
  [[gnu::always_inline]] inline void rssParserDidStartElement(Name name, Space space,
                                                              const plat::xml::SaxAttributes& attributes);
  [[gnu::always_inline]] inline void rssParserDidEndElement(Name name, Space space);
  [[gnu::always_inline]] inline void atomParserDidStartElement(Name name, Space space,
                                                               const plat::xml::SaxAttributes& attributes);
  [[gnu::always_inline]] inline void atomParserDidEndElement(Name name, Space space);
  void parseEnclosureElement(std::optional<std::string_view> url, std::optional<std::string_view> type,
                             std::optional<std::string_view> length, RWPodcastFeedItem& item);
  // A closed item without a title (blank) is dropped; a kept one without a
  // guid takes its enclosure's URL (and parameters) as one.
  static bool hasTitle(const RWPodcastFeedItem& item);
  static void deriveGuid(RWPodcastFeedItem& item);

  // A parse has begun: the state below is no longer a new parser's.
  bool used_ = false;
  int feedType_ = -1;
  RWPodcastFeed parsedFeed_;
  std::optional<plat::Status> parseError_;
  bool shouldBufferElementChars_ = false;
  std::string elementCharBuffer_;
  // The kept buffer, set aside while a long text fills a string of its own.
  std::string setAsideCharBuffer_;
  // The room of an empty std::string.
  static inline const size_t kSmallStringBytes = std::string().capacity();
  unsigned itemElementNestCount_ = 0;
  bool inGlobalImageElement_ = false;
  bool inAuthorElement_ = false;
  Source feedDescriptionSource_ = Source::kNone;
  bool preferredFeedCategoryFound_ = false;
  bool preferredItemCategoryFound_ = false;
  // One per item of parsedFeed_.items from firstPendingItem_ on.
  std::vector<PendingItem> pendingItems_;
  size_t firstPendingItem_ = 0;
  std::string pendingText_;
  // Room made for items at the first one: from the document's size when it
  // is known, so a long feed's records are not moved at every doubling. A
  // guess too high costs address space only, the pages past the last item
  // are never touched. A small document starts with room for two: that
  // block still comes from malloc's per-thread cache, a larger one from its
  // general bins, which costs more than moving two records once.
  static constexpr size_t kBytesPerItem = 2048;
  static constexpr size_t kFirstItems = 2;
  static constexpr size_t kMostExpectedItems = 1 << 16;
  size_t expectedItems_ = 16;
  std::unique_ptr<plat::xml::SaxReader> streamReader_;
  std::shared_ptr<RWXMLStreamOperation> streamOperation_;
};
