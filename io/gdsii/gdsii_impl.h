#ifndef ZORU_IO_GDSII_GDSII_IMPL_H_
#define ZORU_IO_GDSII_GDSII_IMPL_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "io/gdsii/gdsii.h"
#include "io/gdsii/gdsii_processor.h"
#include "parser/gds/parser.h"

namespace zoru2 {

class Layout;

namespace gdsii {

// The GDSII front end: the record reader with the log filtered by the
// library's log level, and the read driver that gives every byte range its
// own processor and layout and joins the layouts afterwards.
//
// One object serves one call (created on the stack by the entry points). Not
// for use from several threads at once; Read itself starts and joins the
// range threads.
class GdsiiImpl : public parser::gds::Parser {
 public:
  GdsiiImpl() = default;
  ~GdsiiImpl() override = default;

  // Passes the record reader's message on when the library's log level lets
  // its severity through (info 1, warning 2, error 3).
  void WriteLog(const parser::gds::LogLevel& level, const std::string& message) override;

  // The driver behind gdsii::Read: a new layout owned by the caller, or null
  // with the reason logged. A multi-threaded read that fails (a byte-range
  // cut may land on data that only looks like a record end) is repeated
  // once on one thread. May throw std::bad_alloc; no thread is left running
  // when it does.
  Layout* Read(const std::string& path, const GdsiiReadOption& option);

 private:
  // Everything one attempt creates; index i belongs to byte range i. Reader
  // 0 is this object and has no entry of its own.
  struct RangeObjects {
    std::vector<std::unique_ptr<Layout>> layouts;
    std::vector<std::unique_ptr<GdsiiProcessor>> processes;
    std::vector<std::unique_ptr<parser::gds::Parser>> readers;
  };

  // One attempt with `threads` processors and layouts; the joined layout or
  // null. `threaded` tells whether the file was actually cut into ranges.
  Layout* ReadOnce(const std::string& path, const GdsiiReadOption& option, uint32_t threads,
                   parser::common::ProgressCallback progress, bool& threaded);
  // False with an ERROR when a layout cannot be created.
  bool CreateRangeObjects(const GdsiiReadOption& option, uint32_t threads, RangeObjects& objects);
  void ConfigureReaders(const std::string& path, const GdsiiReadOption& option, uint32_t threads,
                        parser::common::ProgressCallback progress, RangeObjects& objects);
  // Folds each range's place-holder cell into the structure the ranges before
  // it ended in, then moves every layout into layout 0 (the shape stores on
  // `threads` threads). False with an ERROR when a place-holder cell places
  // its own structure.
  bool JoinRanges(const std::string& path, RangeObjects& objects, uint32_t threads);
  // Rebuilds the parent sets and the layer table; false with an ERROR when
  // the references form a cycle.
  bool UpdateHierarchy(const std::string& path, Layout& layout);
  // Releases the processors and further readers of an attempt and every
  // layout but (with keep_first) the first, which is returned.
  Layout* DeleteProcessesAndLayouts(RangeObjects& objects, bool keep_first);
};

}  // namespace gdsii
}  // namespace zoru2

#endif  // ZORU_IO_GDSII_GDSII_IMPL_H_
