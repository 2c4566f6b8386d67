#ifndef ZORU_IO_KVR_KVR_FORMAT_H_
#define ZORU_IO_KVR_KVR_FORMAT_H_

#include <cstdint>
#include <string>

namespace zoru2::kvr {

// The file frame: magic, version and head flags at the start, the table
// offsets and the magic again at the end.
inline constexpr char kMagic[] = ".KVR]";
inline constexpr unsigned long kMagicSize = 5;
inline constexpr unsigned short kVersionMajor = 1;
inline constexpr unsigned short kVersionMinor = 0;
// Bit 0x40: polygons are stored clean (no duplicate or collinear points), so
// the reader does not clean them again.
inline constexpr unsigned char kHeadFlags = 0x40;
inline constexpr unsigned long kTailSize = 45;
// Head (19 bytes as written) + tail, plus one: the smallest image a reader
// decodes.
inline constexpr unsigned long kMinImageSize = 81;
// The most layers one layer-table entry, or one table in total, may name.
inline constexpr uint64_t kMaxLayers = uint64_t{1} << 20;

// Five bytes as "0x2e 0x4b ..." for the magic messages.
std::string FormatMagicBytes(const unsigned char* bytes);

}  // namespace zoru2::kvr

#endif  // ZORU_IO_KVR_KVR_FORMAT_H_
