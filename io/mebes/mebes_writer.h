#ifndef ZORU_IO_MEBES_MEBES_WRITER_H_
#define ZORU_IO_MEBES_MEBES_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/allocator.h"
#include "core/replacing_file.h"
#include "io/mebes/mebes_write.h"
#include "model/box.h"
#include "model/polygon.h"
#include "model/repetition.h"

namespace zoru2 {

class Shapes;

namespace mebes {

// Writes one MEBES file (see mebes::Write). The records are assembled in a
// byte buffer, so the segment directory of the header can be filled in at
// the end; the buffer then goes to the file, which replaces the target only
// when it is complete. A writer that fails (or is destroyed before the end)
// leaves the target as it was.
class MebesWriter {
 public:
  MebesWriter();

  bool Write(const std::vector<std::vector<const Shapes*>>& segments, const std::string& path,
             const MebesWriteOption& option);

  // The bytes assembled so far (the whole file after a successful Write).
  const std::vector<uint8_t, Allocator<uint8_t>>& Bytes() const { return bytes_; }

 private:
  bool StartWrite(const std::string& path, const MebesWriteOption& option, uint64_t segments);
  bool CheckOption() const;
  void WriteHeader(uint64_t segments);
  void WriteTime();
  bool WriteSegements(const std::vector<std::vector<const Shapes*>>& segments);
  void WriteSegement(uint32_t number);
  bool WriteStripes(const std::vector<const Shapes*>& stripes);
  void StartWriteStripe(uint32_t number);
  void EndWriteStripe();
  bool WriteShapes(const Shapes& shapes);
  // Writes a repeated shape with its array, or copy by copy.
  template <typename S>
  bool WriteRepeated(const S& shape, const Repetition& repetition);
  bool WriteShape(const Box<int>& box, const Repetition* array);
  bool WriteShape(const Polygon<int>& polygon, const Repetition* array);
  void WriteRepetition(const Repetition& repetition);
  static bool IsSupportedRepetition(const Repetition& repetition);
  bool CheckShape(uint32_t left, uint32_t bottom, uint32_t height) const;
  void TryPadToNextBlock(uint64_t size);
  void EndCurrentRecord();
  void WriteDirectory();
  bool EndWrite();

  void PutUInt16(uint32_t value);
  void PutUInt32(uint32_t value);
  void PutString(const std::string& text);
  uint64_t Tell() const { return bytes_.size(); }

  MebesWriteOption option_;
  ReplacingFile file_;
  std::vector<uint8_t, Allocator<uint8_t>> bytes_;
  uint64_t directory_position_ = 0;
  std::vector<int32_t, Allocator<int32_t>> segment_blocks_;
  Repetition unit_array_;
};

}  // namespace mebes
}  // namespace zoru2

#endif  // ZORU_IO_MEBES_MEBES_WRITER_H_
