// GXBigEndian: reads of the big-endian fields of tile and elevation files from
// unaligned bytes. Include only in .cpp files (it brings in Boost.Endian).
#pragma once

#include <bit>
#include <cstdint>

#include <boost/endian/conversion.hpp>

namespace GXBigEndian {

inline uint16_t be16(const uint8_t* p) { return boost::endian::load_big_u16(p); }
inline uint32_t be32(const uint8_t* p) { return boost::endian::load_big_u32(p); }
inline uint64_t be64(const uint8_t* p) { return boost::endian::load_big_u64(p); }
inline float beFloat(const uint8_t* p) { return std::bit_cast<float>(be32(p)); }

}  // namespace GXBigEndian
