// GDSII output of large cells on several threads: the cell's elements are
// cut into parts, encoded on worker threads and appended in order, so the
// structure's bytes are those of a one-thread write.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/log.h"
#include "io/gdsii/gdsii_write_cell.h"
#include "io/gdsii/gdsii_writer.h"
#include "model/cell.h"
#include "model/polygon.h"
#include "model/shape_repetition.h"
#include "model/shapes.h"

namespace zoru2::gdsii {

namespace {

// Written elements per part: about a MB of records, enough to keep the
// hand-over cheap next to the encoding.
constexpr size_t kPartElements = 16384;
// The buffer a part starts with: room for a part of elements up to 256
// bytes (boxes, polygons of up to 28 vertices). Pages a part does not fill
// are never touched; a buffer that had to grow would copy and fault in its
// bytes twice and hand its old block back to the allocator, which then
// hands out and faults in fresh pages again.
constexpr size_t kPartBytes = kPartElements * 256;
// Encoded parts waiting for the file, per thread: bounds the memory a slow
// file (or a slow early part) lets pile up.
constexpr size_t kPartsAheadPerThread = 4;
// And in all: past 8 threads more parts in flight only add memory.
constexpr size_t kMaxPartsAhead = 32;

}  // namespace

bool GdsiiWriter::SplitLargePolygons(const std::vector<Cell*>& cells) {
  // Every polygon the cells write that needs a split, largest first, so the
  // longest splits start first and the threads finish close together.
  std::vector<const Polygon<int>*> large;
  for (const Cell* cell : cells) {
    for (const auto& [layer, shapes] : cell->GetShapeMap()) {
      for (const Polygon<int>& p : shapes.Raw<Polygon<int>>()) {
        if (p.VertexCount() > kMaxXyPoints) large.push_back(&p);
      }
      for (const auto& r : shapes.Raw<ShapeRepetition<Polygon<int>>>()) {
        if (r.shape.VertexCount() > kMaxXyPoints && r.Size() > 0) large.push_back(&r.shape);
      }
    }
  }
  // One alone gains nothing from threads: the encoder splits it where it
  // meets it.
  if (large.size() < 2) return true;
  // Equal addresses end up side by side, so each polygon gets one entry and
  // one thread.
  std::sort(large.begin(), large.end(), [](const Polygon<int>* a, const Polygon<int>* b) {
    const uint64_t na = a->VertexCount(), nb = b->VertexCount();
    return na != nb ? na > nb : std::less<const Polygon<int>*>()(a, b);
  });
  large.erase(std::unique(large.begin(), large.end()), large.end());
  // The entries exist before the threads start; each thread fills only
  // those it takes.
  std::vector<PresplitPolygon*> entries;
  entries.reserve(large.size());
  presplit_.reserve(large.size());
  for (const Polygon<int>* p : large) entries.push_back(&presplit_[p]);
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  auto worker = [&]() {
    for (;;) {
      const size_t i = next.fetch_add(1);
      if (i >= large.size() || failed.load()) return;
      try {
        entries[i]->ok = SplitPolygonForWrite(*large[i], splitter_, entries[i]->pieces);
      } catch (const std::exception& e) {
        LogError("Splitting a polygon of ", large[i]->VertexCount(), " points failed: ", e.what());
        failed.store(true);
      }
    }
  };
  const size_t threads = std::min<size_t>(thread_count_, large.size());
  std::vector<std::thread> pool;
  pool.reserve(threads);
  try {
    for (size_t t = 0; t < threads; ++t) pool.emplace_back(worker);
  } catch (const std::exception& e) {
    LogError("Failed to start polygon splitting threads: ", e.what());
    failed.store(true);
  }
  for (std::thread& thread : pool) thread.join();
  return !failed.load();
}

bool GdsiiWriter::WriteCells(const std::vector<Cell*>& cells) {
  if (thread_count_ < 2) {
    GdsiiCellEncoder encoder(scaling_, scale_, output_, nullptr, splitter_);
    for (const Cell* cell : cells) {
      if (!encoder.WriteCell(*cell)) return false;
    }
    return true;
  }
  // Polygons above the limit are split first, all threads at once: a cell
  // with a few such polygons and little else would otherwise split them one
  // after the other on the one thread that encodes it.
  if (!SplitLargePolygons(cells)) return false;
  // Large cells each on all threads, the others a cell per thread, in the
  // list order: the file is the same at any thread count.
  std::vector<Cell*> whole;
  std::vector<std::string> spare;
  for (Cell* cell : cells) {
    const std::vector<CellPart> parts = SplitCell(*cell, kPartElements);
    if (parts.size() < 2 * size_t{thread_count_}) {
      whole.push_back(cell);
      continue;
    }
    if (!WriteWholeCells(whole) || !WriteCellInParts(*cell, parts, thread_count_, spare)) {
      return false;
    }
    whole.clear();
  }
  spare = std::vector<std::string>();
  return WriteWholeCells(whole);
}

bool GdsiiWriter::WriteWholeCells(const std::vector<Cell*>& cells) {
  const size_t threads = std::min<size_t>(thread_count_, cells.size());
  if (threads >= 2) return WriteCellsOnThreads(cells, static_cast<unsigned>(threads));
  GdsiiCellEncoder encoder(scaling_, scale_, output_, nullptr, splitter_);
  encoder.SetPresplit(&presplit_);
  for (const Cell* cell : cells) {
    if (!encoder.WriteCell(*cell)) return false;
  }
  return true;
}

// Workers take the next part while fewer than kPartsAheadPerThread * threads
// parts (at most kMaxPartsAhead) wait for the file. The worker whose part
// completes the prefix of encoded parts becomes the appender: it sends the
// waiting parts in order, and those that become ready meanwhile, then goes
// back to encoding. One thread appends at a time: writes to one file take
// its lock in the kernel anyway, and several threads waiting on it spin
// there for more CPU than the copy itself. A failed part stops the
// hand-out; every worker is joined.
bool GdsiiWriter::WriteCellInParts(const Cell& cell, const std::vector<CellPart>& parts,
                                   unsigned threads, std::vector<std::string>& spare) {
  GdsiiCellEncoder ends(scaling_, scale_, output_, nullptr);
  if (!ends.EncodeHead(cell) || !output_.Write(ends.Buffer().data(), ends.Buffer().size())) {
    return false;
  }
  const size_t window = std::min(kPartsAheadPerThread * threads, kMaxPartsAhead);
  std::vector<std::string> encoded(parts.size());
  std::vector<char> ready(parts.size(), 0);
  // Buffers the file has taken (`spare`) go back to the encoders: their
  // pages stay mapped, and no part grows its buffer from nothing.
  std::mutex mutex;
  std::condition_variable changed;
  size_t next = 0;
  size_t written = 0;
  bool appending = false;  // a worker is sending parts to the file
  bool failed = false;
  // Under the lock: sends the ready parts from `written` on, the lock
  // released around each write.
  auto append = [&](std::unique_lock<std::mutex>& lock) {
    appending = true;
    while (!failed && written < parts.size() && ready[written]) {
      std::string part;
      part.swap(encoded[written]);
      lock.unlock();
      const bool ok = output_.Write(part.data(), part.size());
      part.clear();
      lock.lock();
      ++written;
      spare.push_back(std::move(part));
      if (!ok) {
        failed = true;
        changed.notify_all();
      } else {
        changed.notify_one();  // room for one more part
      }
    }
    appending = false;
  };
  auto worker = [&]() {
    GdsiiCellEncoder encoder(scaling_, scale_, output_, nullptr, splitter_);
    encoder.SetPresplit(&presplit_);
    for (;;) {
      size_t i = 0;
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock,
                     [&] { return failed || next >= parts.size() || next < written + window; });
        if (failed || next >= parts.size()) {
          if (encoder.Buffer().capacity() >= kPartBytes) {
            encoder.Buffer().clear();
            spare.push_back(std::move(encoder.Buffer()));
          }
          return;
        }
        i = next++;
        if (next == parts.size()) changed.notify_all();  // nothing left to take
        if (!spare.empty()) {
          encoder.Buffer().swap(spare.back());
          spare.pop_back();
        }
      }
      bool ok = false;
      try {
        // A first buffer is taken at a part's largest usual size.
        if (encoder.Buffer().capacity() < kPartBytes) encoder.Buffer().reserve(kPartBytes);
        ok = encoder.EncodePart(cell, parts[i]);
      } catch (const std::exception& e) {
        LogError("Writing a part of cell ", cell.GetName(), " failed: ", e.what());
      }
      std::unique_lock<std::mutex> lock(mutex);
      if (ok) {
        encoded[i].swap(encoder.Buffer());
        ready[i] = 1;
        if (!appending) append(lock);
      } else {
        failed = true;
        changed.notify_all();
      }
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(threads);
  try {
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);
  } catch (const std::exception& e) {
    LogError("Failed to start cell writing threads: ", e.what());
    std::lock_guard<std::mutex> lock(mutex);
    failed = true;
  }
  changed.notify_all();
  for (std::thread& thread : pool) thread.join();
  if (failed || written < parts.size()) return false;
  ends.EncodeTail();
  return output_.Write(ends.Buffer().data(), ends.Buffer().size());
}

}  // namespace zoru2::gdsii
