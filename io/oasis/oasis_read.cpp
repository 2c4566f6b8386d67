// The exported OASIS read and query entries: one OasisImpl per call, and no
// exception crosses.

#include <exception>

#include "core/allocator.h"
#include "core/log.h"
#include "io/oasis/oasis.h"
#include "io/oasis/oasis_impl.h"
#include "model/layout.h"

namespace zoru2::oasis {

namespace {

// OASIS packs tightly (a CBLOCK file of a few MB can hold tens of millions of
// shapes): from this size on the read fills its stores on huge pages.
constexpr uint64_t kLargePagesFileBytes = uint64_t{4} << 20;

// Runs f and returns its result. Any exception is logged as "<what> <input> failed", with the
// message when it is a std::exception, and becomes failure, so the exported entries answer false
// or null instead of throwing.
template <typename Result, typename F>
Result Guarded(const char* what, const std::string& input, Result failure, F&& f) {
  try {
    return f();
  } catch (const std::exception& e) {
    // The text of the exception is appended so that the log tells why the read stopped, not only
    // that it did.
    LogError(what, " ", input, " failed: ", e.what());
  } catch (...) {
    LogError(what, " ", input, " failed.");
  }
  return failure;
}

}  // namespace

bool IsOasisFile(const std::string& path) {
  return Guarded("Checking the OASIS file", path, false, [&] {
    OasisImpl impl;
    return impl.CheckOasisFile(path);
  });
}

Layout* Read(const std::string& path, const OasisReadOption& option) {
  return Guarded("Reading the OASIS file", path, static_cast<Layout*>(nullptr), [&] {
    // The scope is held for the whole read, so every store impl.Read fills falls under its
    // large-page setting, which turns on from kLargePagesFileBytes (4 MiB).
    const LargePagesScope pages(path, kLargePagesFileBytes);
    OasisImpl impl;
    return impl.Read(path, option);
  });
}

Layout* Read(const char* data, unsigned long size, const OasisReadOption& option) {
  // An image in memory has no path, so the log names it by its size.
  return Guarded("Reading the OASIS image of size", std::to_string(size),
                 static_cast<Layout*>(nullptr), [&] {
                   // The size of an image is known directly, so the scope is switched on by
                   // comparing it with the same 4 MiB threshold.
                   const LargePagesScope pages(size >= kLargePagesFileBytes);
                   OasisImpl impl;
                   return impl.Read(data, size, option);
                 });
}

bool GetCellNameCellOffset(const std::string& path,
                           std::vector<std::pair<std::string, unsigned long>>& out) {
  return Guarded("Reading the cell offsets of the OASIS file", path, false, [&] {
    // A non-empty out is refused rather than appended to, so the result can only hold the pairs of
    // this file.
    if (!out.empty()) {
      LogError(
          "Cell name cell offset array is not empty, should provide an empty cell name cell "
          "offset array.");
      return false;
    }
    OasisImpl impl;
    // The pairs are gathered as uint64_t and copied into out only after the query succeeds, so a
    // failed query leaves out empty.
    std::vector<std::pair<std::string, uint64_t>> pairs;
    if (!impl.GetCellNameOffset(path, pairs)) return false;
    out.reserve(pairs.size());
    for (auto& [name, offset] : pairs) out.emplace_back(std::move(name), offset);
    return true;
  });
}

Layout* GetMetaData(const std::string& path) {
  return Guarded("Reading the meta data of the OASIS file", path, static_cast<Layout*>(nullptr),
                 [&] {
                   OasisImpl impl;
                   return impl.GetMetaData(path);
                 });
}

}  // namespace zoru2::oasis
