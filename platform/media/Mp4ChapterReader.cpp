/*
 * Reads an MP4 file's chapters through a caller's read function, fetching only top-level box
 * headers, the moov box and the chapter samples. read() finds moov, loads it whole, parses its
 * tracks and follows their chapter references to text and video tracks, whose sample tables place
 * each chapter in the file and in time. If that gives no group, the "chpl" list is used. Boxes and
 * tracks are views into the loaded moov bytes, which have to outlive them. readBytes() and
 * readFile() only supply the read function and the size.
 */
#include "platform/media/Mp4ChapterReader.h"

#include <cstdio>
#include <map>
#include <optional>
#include <set>

#include "platform/text/AttributedString.h"
#include "platform/value/Value.h"

namespace plat::media {
namespace {

// Big-endian; the caller must have checked that four bytes exist at this position. The cast to
// uint8_t comes first, since a negative char would otherwise fill the upper bits with ones.
uint32_t be32(std::string_view b, size_t at) {
  return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) | (uint32_t(uint8_t(b[at + 2])) << 8) |
         uint32_t(uint8_t(b[at + 3]));
}
uint64_t be64(std::string_view b, size_t at) { return (uint64_t(be32(b, at)) << 32) | be32(b, at + 4); }
uint16_t be16(std::string_view b, size_t at) { return uint16_t((uint8_t(b[at]) << 8) | uint8_t(b[at + 1])); }

struct Box {
  // The type is a copy but the payload is a view, valid only while the scanned bytes are.
  std::string type;
  std::string_view payload;
};

// The boxes laid end to end in bytes; nullopt when one overruns them.
std::optional<std::vector<Box>> children(std::string_view bytes) {
  std::vector<Box> out;
  size_t at = 0;
  while (at < bytes.size()) {
    // One to seven bytes left over count as damage, not as padding.
    if (bytes.size() - at < 8) return std::nullopt;
    uint64_t size = be32(bytes, at);
    size_t header = 8;
    // Size 1 announces a 64-bit size after the type, and size 0 a box that runs to the end of its
    // parent. Sizes include the header: a plain box of size 24 has 16 bytes of payload.
    if (size == 1) {
      if (bytes.size() - at < 16) return std::nullopt;
      size = be64(bytes, at + 8);
      header = 16;
    } else if (size == 0) {
      size = bytes.size() - at;
    }
    // A size below the header would make the payload length wrap around. Comparing with the bytes
    // left, and not adding to the position, keeps a huge 64-bit size from overflowing.
    if (size < header || size > bytes.size() - at) return std::nullopt;
    out.push_back({std::string(bytes.substr(at + 4, 4)), bytes.substr(at + header, size - header)});
    at += size;
  }
  return out;
}

// The first box of that type; the pointer lasts only as long as the vector is neither changed nor
// destroyed.
const Box* find(const std::vector<Box>& boxes, std::string_view type) {
  for (const auto& b : boxes)
    if (b.type == type) return &b;
  return nullptr;
}

// The payload at a path of box types below the given boxes.
std::optional<std::string_view> at(std::string_view bytes, std::initializer_list<std::string_view> path) {
  // Each step parses one level again. A missing box and a damaged level both give nullopt, so
  // callers cannot tell them apart.
  std::string_view cur = bytes;
  for (auto type : path) {
    auto kids = children(cur);
    if (!kids) return std::nullopt;
    const Box* b = find(*kids, type);
    if (!b) return std::nullopt;
    cur = b->payload;
  }
  return cur;
}

Status damaged(const std::string& what) { return dataLossError("mp4 chapters: " + what); }

struct Track {
  uint32_t id = 0;
  std::string handler;
  std::string language = "und";
  // Sample starts and durations count in units of 1/timescale second; read() skips a chapter track
  // where this is 0.
  uint32_t timescale = 0;
  std::vector<uint32_t> chapterRefs;
  struct Sample {
    uint64_t offset = 0;
    uint32_t size = 0;
    uint64_t start = 0;
    uint64_t duration = 0;
  };
  std::vector<Sample> samples;
};

// Three letters of five bits each, stored as their distance from 0x60: 0x15c7 splits into 5, 14
// and 7, which is "eng". Anything outside a to z makes the whole code "und".
std::string languageOf(uint16_t packed) {
  if (packed == 0 || packed == 0x7fff) return "und";
  std::string s;
  for (int shift : {10, 5, 0}) {
    int c = ((packed >> shift) & 0x1f) + 0x60;
    if (c < 'a' || c > 'z') return "und";
    s.push_back(char(c));
  }
  return s;
}

// A full box's entry table: version/flags, a count, then count entries of
// entrySize bytes after skip bytes; nullopt when they do not fit.
std::optional<uint32_t> tableCount(std::string_view p, size_t skip, size_t entrySize) {
  if (p.size() < 8 + skip) return std::nullopt;
  uint32_t count = be32(p, 4 + skip);
  // Dividing the room left avoids an overflowing product. With 28 bytes, no skip and 8-byte
  // entries there is room for (28 - 8) / 8 = 2, so a count of 3 is refused.
  if (entrySize && count > (p.size() - 8 - skip) / entrySize) return std::nullopt;
  return count;
}

StatusOr<Track> parseTrack(std::string_view trak) {
  Track t;
  auto tkhd = at(trak, {"tkhd"});
  if (!tkhd || tkhd->empty()) return damaged("track without tkhd");
  // Version 1 has two 64-bit times before the id, 4 + 8 + 8 = 20, where version 0 has two of 32
  // bits, 4 + 4 + 4 = 12.
  size_t idAt = uint8_t((*tkhd)[0]) == 1 ? 20 : 12;
  if (tkhd->size() < idAt + 4) return damaged("short tkhd");
  t.id = be32(*tkhd, idAt);

  if (auto chap = at(trak, {"tref", "chap"})) {
    // One to three odd bytes at the end are ignored.
    for (size_t i = 0; i + 4 <= chap->size(); i += 4) t.chapterRefs.push_back(be32(*chap, i));
  }
  auto mdhd = at(trak, {"mdia", "mdhd"});
  if (!mdhd || mdhd->empty()) return damaged("track without mdhd");
  bool v1 = uint8_t((*mdhd)[0]) == 1;
  size_t scaleAt = v1 ? 20 : 12;
  size_t langAt = v1 ? 32 : 20;
  // The language lies behind the timescale, so this one check covers both reads.
  if (mdhd->size() < langAt + 2) return damaged("short mdhd");
  t.timescale = be32(*mdhd, scaleAt);
  t.language = languageOf(be16(*mdhd, langAt));
  // A missing or short hdlr is no error: the handler stays empty, and read() passes over such a
  // track as neither text nor video.
  if (auto hdlr = at(trak, {"mdia", "hdlr"}); hdlr && hdlr->size() >= 12) t.handler = std::string(hdlr->substr(8, 4));
  return t;
}

// Fills the sample table of a chapter track.
Status parseSamples(std::string_view trak, Track& t) {
  auto stbl = at(trak, {"mdia", "minf", "stbl"});
  if (!stbl) return damaged("chapter track without stbl");
  auto stts = at(*stbl, {"stts"});
  auto stsz = at(*stbl, {"stsz"});
  auto stsc = at(*stbl, {"stsc"});
  auto stco = at(*stbl, {"stco"});
  auto co64 = at(*stbl, {"co64"});
  if (!stts || !stsz || !stsc || (!stco && !co64)) return damaged("chapter track with an incomplete sample table");

  // Sizes.
  if (stsz->size() < 12) return damaged("short stsz");
  uint32_t uniform = be32(*stsz, 4);
  uint32_t count = be32(*stsz, 8);
  // Must come before the resize: with a uniform size the count has no table behind it, so the
  // box's length would not limit the memory taken.
  if (count > Mp4ChapterReader::kMaxSamples) return damaged("too many chapter samples");
  if (uniform == 0 && count > (stsz->size() - 12) / 4) return damaged("stsz overruns its box");
  t.samples.resize(count);
  for (uint32_t i = 0; i < count; ++i) t.samples[i].size = uniform ? uniform : be32(*stsz, 12 + 4 * size_t(i));

  // Times.
  auto sttsCount = tableCount(*stts, 0, 8);
  if (!sttsCount) return damaged("stts overruns its box");
  // Entries are runs of equal durations: (2, 1000) and then (1, 500) give starts 0, 1000 and 2000
  // with durations 1000, 1000 and 500.
  uint64_t clock = 0;
  size_t s = 0;
  for (uint32_t e = 0; e < *sttsCount && s < count; ++e) {
    uint32_t n = be32(*stts, 8 + 8 * size_t(e));
    uint32_t delta = be32(*stts, 12 + 8 * size_t(e));
    // The test on s ends a run at the last sample, however large the run length in the file is.
    for (uint32_t k = 0; k < n && s < count; ++k, ++s) {
      t.samples[s].start = clock;
      t.samples[s].duration = delta;
      clock += delta;
    }
  }
  if (s < count) return damaged("stts covers fewer samples than stsz");

  // Chunk offsets.
  std::vector<uint64_t> chunks;
  if (stco) {
    auto n = tableCount(*stco, 0, 4);
    if (!n) return damaged("stco overruns its box");
    // At most count + 1 offsets are kept, so an oversized table costs no more memory than the
    // samples warrant.
    for (uint32_t i = 0; i < *n && i <= count; ++i) chunks.push_back(be32(*stco, 8 + 4 * size_t(i)));
  } else {
    auto n = tableCount(*co64, 0, 8);
    if (!n) return damaged("co64 overruns its box");
    for (uint32_t i = 0; i < *n && i <= count; ++i) chunks.push_back(be64(*co64, 8 + 8 * size_t(i)));
  }

  // Samples to chunks: each entry holds from its first chunk up to the next entry's.
  auto stscCount = tableCount(*stsc, 0, 12);
  if (!stscCount) return damaged("stsc overruns its box");
  s = 0;
  for (uint32_t e = 0; e < *stscCount && s < count; ++e) {
    uint32_t first = be32(*stsc, 8 + 12 * size_t(e));
    uint32_t perChunk = be32(*stsc, 12 + 12 * size_t(e));
    // Chunks are numbered from 1 and last is exclusive. With four chunks, entries (first 1, two
    // per chunk) and (first 3, one per chunk) cover chunks 1-2 and 3-4, six samples in all.
    uint64_t last = e + 1 < *stscCount ? uint64_t(be32(*stsc, 8 + 12 * size_t(e + 1))) : uint64_t(chunks.size()) + 1;
    if (first == 0 || last < first) return damaged("stsc out of order");
    for (uint64_t c = first; c < last && s < count; ++c) {
      if (c > chunks.size()) return damaged("stsc names a missing chunk");
      uint64_t offset = chunks[c - 1];
      // Samples lie back to back in a chunk, so the sizes must already be filled in: a chunk at
      // 1000 with sizes 20 and 30 puts its samples at 1000 and 1020.
      for (uint32_t k = 0; k < perChunk && s < count; ++k, ++s) {
        t.samples[s].offset = offset;
        offset += t.samples[s].size;
      }
    }
  }
  // Samples not reached would keep offset 0 and be read from the start of the file.
  if (s < count) return damaged("chunks hold fewer samples than stsz");
  return Status::okStatus();
}

// A title as the file holds it, with bytes that are no UTF-8 made U+FFFD:
// the value model refuses such text, so the chapter would reach the player
// without its title.
std::string utf8Title(std::string_view bytes) {
  if (Value::isValidUtf8(bytes)) return std::string(bytes);
  return text::toUTF8(text::toUTF16(bytes));
}

// "Title" with trailing boxes; the link from an "href" box.
void parseTextSample(std::string_view bytes, Mp4ChapterEntry& entry) {
  if (bytes.size() < 2) return;
  size_t len = be16(bytes, 0);
  // A length beyond the sample is cut to what is there, so a truncated title is kept in part.
  if (len > bytes.size() - 2) len = bytes.size() - 2;
  std::string_view text = bytes.substr(2, len);
  if (text.size() >= 2 && uint8_t(text[0]) == 0xfe && uint8_t(text[1]) == 0xff) {
    // UTF-16 big-endian after its byte-order mark: written out as UTF-8.
    std::u16string units;
    // An odd last byte has no partner and is dropped.
    for (size_t i = 2; i + 1 < text.size(); i += 2) units.push_back(char16_t(be16(text, i)));
    entry.title = text::toUTF8(units);
  } else {
    entry.title = utf8Title(text);
  }
  auto boxes = children(bytes.substr(2 + len));
  // The title is already set, so damaged trailing boxes cost only the link.
  if (!boxes) return;
  if (const Box* href = find(*boxes, "href"); href && href->payload.size() >= 5) {
    // The length byte follows four other bytes, and the link itself starts at byte 5.
    size_t urlLen = uint8_t(href->payload[4]);
    if (urlLen <= href->payload.size() - 5) entry.href = std::string(href->payload.substr(5, urlLen));
  }
}

std::vector<Mp4ChapterEntry> parseChpl(std::string_view p, double movieDuration) {
  // Returns no error: when an entry is cut short, those read before it are kept.
  std::vector<Mp4ChapterEntry> out;
  if (p.size() < 5) return out;
  size_t at = uint8_t(p[0]) == 1 ? 8 : 4;
  if (p.size() < at + 1) return out;
  size_t n = uint8_t(p[at]);
  ++at;
  for (size_t i = 0; i < n; ++i) {
    // Nine bytes are the 8-byte time and the 1-byte title length.
    if (p.size() - at < 9) break;
    Mp4ChapterEntry e;
    // Times count in 100-nanosecond steps, so 300000000 is 30 s.
    e.time = double(be64(p, at)) / 1e7;
    size_t len = uint8_t(p[at + 8]);
    at += 9;
    if (len > p.size() - at) break;
    e.title = utf8Title(p.substr(at, len));
    at += len;
    out.push_back(std::move(e));
  }
  for (size_t i = 0; i < out.size(); ++i) {
    // The list has no durations, so each entry lasts until the next one starts and the last until
    // the movie ends. Starts of 0 and 30 in a 100 s movie give 30 and 70; an end not after its
    // start gives 0.
    double end = i + 1 < out.size() ? out[i + 1].time : movieDuration;
    out[i].duration = end > out[i].time ? end - out[i].time : 0;
  }
  return out;
}

}  // namespace

std::vector<std::string> Mp4Chapters::locales() const {
  std::vector<std::string> out;
  for (const auto& g : groups) {
    // Each language once, in the order of its first group.
    bool seen = false;
    for (const auto& l : out) seen = seen || l == g.language;
    if (!seen) out.push_back(g.language);
  }
  return out;
}

StatusOr<Mp4Chapters> Mp4ChapterReader::read(const Source& source, uint64_t size) {
  // Find "moov" among the top-level boxes by their headers alone.
  uint64_t offset = 0;
  std::optional<std::pair<uint64_t, uint64_t>> moov;
  std::string head;
  for (size_t boxes = 0; offset + 8 <= size; ++boxes) {
    // Each box costs a read, so this bounds the work on a file made of many tiny ones.
    if (boxes == kMaxTopLevelBoxes) return damaged("too many boxes before moov");
    // Sixteen bytes cover a 64-bit size in the same read. Near the end of the file fewer may come,
    // and eight are enough for a plain header.
    if (!source(offset, 16, head) || head.size() < 8) return damaged("read failed");
    uint64_t boxSize = be32(head, 0);
    uint64_t header = 8;
    if (boxSize == 1) {
      if (head.size() < 16) return damaged("short box header");
      boxSize = be64(head, 8);
      header = 16;
    } else if (boxSize == 0) {
      boxSize = size - offset;
    }
    if (boxSize < header || boxSize > size - offset) return damaged("top-level box overruns the file");
    if (head.compare(4, 4, "moov") == 0) {
      moov = {offset + header, boxSize - header};
      break;
    }
    offset += boxSize;
  }
  if (!moov) return damaged("no moov box");
  // Checked before the source is asked to fill a buffer of that size.
  if (moov->second > kMaxBoxBytes) return damaged("moov too large");
  std::string moovBytes;
  if (!source(moov->first, size_t(moov->second), moovBytes) || moovBytes.size() != moov->second)
    return damaged("read failed");

  auto boxes = children(moovBytes);
  if (!boxes) return damaged("moov holds a damaged box");
  Mp4Chapters result;
  if (const Box* mvhd = find(*boxes, "mvhd"); mvhd && !mvhd->payload.empty()) {
    bool v1 = uint8_t(mvhd->payload[0]) == 1;
    // Enough to hold the timescale and the duration behind it: 20 + 4 + 8 = 32 bytes in version 1,
    // 12 + 4 + 4 = 20 in version 0.
    size_t need = v1 ? 32 : 20;
    if (mvhd->payload.size() >= need) {
      uint32_t scale = be32(mvhd->payload, v1 ? 20 : 12);
      uint64_t dur = v1 ? be64(mvhd->payload, 24) : be32(mvhd->payload, 16);
      if (scale) result.movieDuration = double(dur) / scale;
    }
  }

  // By id, the last track of an id; a file may hold a great many tracks and
  // references, so lookups are by map, never by scanning the lists.
  std::map<uint32_t, std::string_view> trakBytes;
  std::map<uint32_t, size_t> trackIndex;
  std::vector<Track> tracks;
  for (const auto& b : *boxes) {
    if (b.type != "trak") continue;
    auto t = parseTrack(b.payload);
    // One damaged track fails the whole read, even if no chapters refer to it.
    if (!t.ok()) return t.status();
    trakBytes[t->id] = b.payload;
    // An index and not a pointer, since the vector moves its elements as it grows.
    trackIndex[t->id] = tracks.size();
    tracks.push_back(std::move(*t));
  }
  // In order of first reference. An id that several tracks name is taken once, and ids without a
  // track are dropped.
  std::vector<uint32_t> chapterIds;
  std::set<uint32_t> seen;
  for (const auto& t : tracks)
    for (uint32_t id : t.chapterRefs)
      if (trakBytes.count(id) && seen.insert(id).second) chapterIds.push_back(id);

  size_t chapterBytes = 0;
  size_t sampleCount = 0;
  for (uint32_t id : chapterIds) {
    // The pointer holds because tracks no longer grows at this point.
    Track* track = &tracks[trackIndex.at(id)];
    if (track->timescale == 0) continue;
    bool text = track->handler == "text" || track->handler == "sbtl";
    bool video = track->handler == "vide";
    if (!text && !video) continue;
    if (Status s = parseSamples(trakBytes[id], *track); !s.ok()) return s;
    // Each track is bounded on its own; many small tracks must not add up to
    // millions of entries.
    if (track->samples.size() > kMaxSamplesInAll - sampleCount) return damaged("too many chapter samples together");
    sampleCount += track->samples.size();
    Mp4ChapterGroup group;
    group.language = track->language;
    for (const auto& sample : track->samples) {
      if (sample.size > kMaxSampleBytes) return damaged("chapter sample too large");
      // The offset is tested first, so the subtraction after it cannot wrap.
      if (sample.offset > size || sample.size > size - sample.offset) return damaged("chapter sample outside the file");
      // A running total over all chapter tracks, tested before the sample is read. It never passes
      // the limit, so the subtraction stays in range.
      if (sample.size > kMaxChapterBytes - chapterBytes) return damaged("chapter samples too large together");
      chapterBytes += sample.size;
      std::string bytes;
      if (!source(sample.offset, sample.size, bytes) || bytes.size() != sample.size) return damaged("read failed");
      Mp4ChapterEntry e;
      // A start of 90000 at timescale 1000 is 90 s.
      e.time = double(sample.start) / track->timescale;
      e.duration = double(sample.duration) / track->timescale;
      if (text) {
        parseTextSample(bytes, e);
      } else {
        e.kind = Mp4ChapterEntry::Kind::kArtwork;
        e.data = std::move(bytes);
      }
      group.entries.push_back(std::move(e));
    }
    result.groups.push_back(std::move(group));
  }

  // Writers that make chapter tracks often repeat them in "chpl": read it only without them.
  if (auto chpl = at(moovBytes, {"udta", "chpl"}); chpl && result.groups.empty()) {
    auto entries = parseChpl(*chpl, result.movieDuration);
    // This list names no language, hence "und".
    if (!entries.empty()) result.groups.push_back({"und", std::move(entries)});
  }
  return result;
}

StatusOr<Mp4Chapters> Mp4ChapterReader::readBytes(std::string_view bytes) {
  // The view is used only during this call, so the caller's bytes need not live longer.
  return read(
      [bytes](uint64_t offset, size_t n, std::string& out) {
        // substr throws for a position past the end. A range that only runs over it comes back
        // short, which read() detects by length.
        if (offset > bytes.size()) return false;
        out.assign(bytes.substr(size_t(offset), n));
        return true;
      },
      bytes.size());
}

StatusOr<Mp4Chapters> Mp4ChapterReader::readFile(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return notFoundError("mp4 chapters: cannot open " + path);
  std::fseek(f, 0, SEEK_END);
  long end = std::ftell(f);
  if (end < 0) {
    std::fclose(f);
    return damaged("cannot size " + path);
  }
  auto result = read(
      [f](uint64_t offset, size_t n, std::string& out) {
        out.resize(n);
        if (std::fseek(f, long(offset), SEEK_SET) != 0) return false;
        // Shrinks the buffer to what was really read, so that read() can see a short result.
        out.resize(std::fread(out.data(), 1, n, f));
        return true;
      },
      uint64_t(end));
  // Closed only after read() has returned, since its callback uses the handle.
  std::fclose(f);
  return result;
}

}  // namespace plat::media
