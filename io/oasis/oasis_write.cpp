#include "io/oasis/oasis_write.h"

#include <exception>

#include "core/log.h"
#include "io/oasis/oasis_writer.h"

namespace zoru2::oasis {

// Each call makes its own writer, so calls on different layouts may run at
// the same time.
bool Write(Layout* layout, const std::string& path, const OasisWriteOption& option) {
  try {
    OasisWriter writer;
    return writer.Write(layout, path, option);
  } catch (const std::exception& e) {
    LogError("Failed to write file ", path, ". ", e.what());
    return false;
  }
}

bool Write(Layout* layout, std::stringstream& out, const OasisWriteOption& option) {
  try {
    OasisWriter writer;
    return writer.Write(layout, out, option);
  } catch (const std::exception& e) {
    LogError("Failed to write string stream . ", e.what());
    return false;
  }
}

}  // namespace zoru2::oasis
