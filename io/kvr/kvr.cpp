/*
 * Public entry points of the KVR format: each function forwards its arguments unchanged to the
 * static KvrWriter or KvrReader method of the same name and returns that method's result, so
 * callers need only this header.
 */
#include "io/kvr/kvr.h"

#include "io/kvr/kvr_reader.h"
#include "io/kvr/kvr_writer.h"

namespace zoru2::kvr {

bool Write(Layout* layout, const std::string& path, const KvrWriteOption& option) {
  return KvrWriter::Write(layout, path, option);
}

bool Write(Layout* layout, std::stringstream& stream, const KvrWriteOption& option) {
  return KvrWriter::Write(layout, stream, option);
}

Layout* Read(const std::string& path, const KvrReadOption& option) {
  return KvrReader::Read(path, option);
}

// KvrReader::Read refuses a null pointer, or fewer than kMinImageSize bytes, before parsing
// anything.
Layout* Read(const char* data, unsigned long size, const KvrReadOption& option) {
  return KvrReader::Read(data, size, option);
}

bool IsKvrFile(const std::string& path) { return KvrReader::IsKvrFile(path); }

Layout* GetMetaData(const std::string& path) { return KvrReader::GetMetaData(path); }

bool GetCellNameCellOffset(const std::string& path,
                           std::vector<std::pair<std::string, unsigned long>>& out) {
  return KvrReader::GetCellNameCellOffset(path, out);
}

}  // namespace zoru2::kvr
