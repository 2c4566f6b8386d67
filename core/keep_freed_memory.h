#ifndef ZORU_CORE_KEEP_FREED_MEMORY_H_
#define ZORU_CORE_KEEP_FREED_MEMORY_H_

namespace zoru2 {

// While at least one scope built with a true argument lives (on any thread),
// memory freed back to the allocator stays mapped for a couple of seconds
// before it is handed back to the system, instead of a few milliseconds.
// Work that frees and takes large arrays over and over on many threads (the
// engine's block walk) then stops paying a page fault per page each time,
// and the TLB flushes every return to the system sends to all of the
// process's threads. Memory freed meanwhile goes back on the usual schedule
// once it stayed unused that long. Without the library's own allocator
// (sanitizer trees) the scope does nothing.
class KeepFreedMemoryScope {
 public:
  explicit KeepFreedMemoryScope(bool wanted);
  ~KeepFreedMemoryScope();
  KeepFreedMemoryScope(const KeepFreedMemoryScope&) = delete;
  KeepFreedMemoryScope& operator=(const KeepFreedMemoryScope&) = delete;

 private:
  bool active_;
};

}  // namespace zoru2

#endif  // ZORU_CORE_KEEP_FREED_MEMORY_H_
