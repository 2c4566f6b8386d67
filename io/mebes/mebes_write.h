#ifndef ZORU_IO_MEBES_MEBES_WRITE_H_
#define ZORU_IO_MEBES_MEBES_WRITE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace zoru2 {

class Shapes;

namespace mebes {

// The header of a MEBES file written by mebes::Write.
struct MebesWriteOption {
  // The address unit (the size of one coordinate step); must be above 1e-9.
  double unit = 0.001;
  // Stripe height in address units: a power of 2 from 256 to 1024.
  uint16_t stripe_height = 256;
  // Chip width and height in address units; neither may be 0.
  uint32_t chip_width = 0;
  uint32_t chip_height = 0;
  // Source of the 12-character pattern file name: letters and digits are
  // kept (upper-cased), cut or filled with "X" to 11, then "." goes before
  // the last two ("chip_a1" gives "CHIPA1XXX.XX").
  std::string pattern_name;
  // Cut or filled with spaces to 40 characters.
  std::string description;
  // Further header texts, written in order (an odd length gets one zero
  // byte). At most 252 texts of at most 131070 bytes each.
  std::vector<std::string> properties;
};

// Writes a mode 1 MEBES file from shapes already cut into segments and
// stripes: segments[i][j] is stripe j + 1 of segment i + 1, a pointer to the
// figures of that stripe in address units relative to the stripe origin
// (null for an empty stripe). The shapes are only read.
//
// Each figure's left x must lie in [0, 32768], its bottom y in [0, 1023],
// its height in (0, 1024]. Boxes become box records (width at most 65535),
// polygons of 3 or 4 vertices with horizontal bottom and top edges become
// trapezoid records (width and shifts within the record's 21 and 22 bits
// after the factor 16); repeated shapes with an axis-parallel array become
// array records, other repetitions are written copy by copy. Paths and
// texts are refused.
//
// The file replaces the target only when everything was written; on any
// failure (an invalid option, a figure the format cannot hold, a file error)
// an ERROR line is logged, false comes back and an existing file stays as it
// was. The file is assembled in memory before it is written. Never throws;
// uses no threads.
bool Write(const std::vector<std::vector<const Shapes*>>& segments, const std::string& path,
           const MebesWriteOption& option);

}  // namespace mebes
}  // namespace zoru2

#endif  // ZORU_IO_MEBES_MEBES_WRITE_H_
