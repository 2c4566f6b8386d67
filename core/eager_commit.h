#ifndef ZORU_CORE_EAGER_COMMIT_H_
#define ZORU_CORE_EAGER_COMMIT_H_

namespace zoru2 {

// While at least one scope built with a true argument lives (on any thread),
// each thread's first block of allocator memory is committed when it is
// taken, like every later one, so that it too lands on huge pages under a
// LargePagesScope. A read whose threads each fill far more than one block
// opens one: without it, the first tens of megabytes of every thread fault
// in page by page. Each thread may then hold up to one block's worth of
// partly used huge pages, so reads on many threads per byte stay without.
// Without the library's own allocator (sanitizer trees) the scope does
// nothing.
class EagerCommitScope {
 public:
  explicit EagerCommitScope(bool wanted);
  ~EagerCommitScope();
  EagerCommitScope(const EagerCommitScope&) = delete;
  EagerCommitScope& operator=(const EagerCommitScope&) = delete;

 private:
  bool active_;
};

}  // namespace zoru2

#endif  // ZORU_CORE_EAGER_COMMIT_H_
