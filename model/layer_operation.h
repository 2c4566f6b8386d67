#ifndef ZORU_MODEL_LAYER_OPERATION_H_
#define ZORU_MODEL_LAYER_OPERATION_H_

#include <cstdint>
#include <functional>

namespace zoru2 {

class BooleanOperator;
class ThreadPool;

// The engine of one layer operation of a Layout: a thread pool of
// thread_count workers when that is above 1 (none otherwise: the work runs on
// the calling thread) and a BooleanOperator of block_size database units on
// it, both alive only while body runs. The operator is destroyed before the
// pool, and destroying the pool lets its workers finish what is queued and
// joins them, so no thread of the operation outlives the call, also when body
// throws. The pool is lent to body for work outside the operator (may be
// null).
//
// Returns true when body returned; false, with an ERROR line naming `what`,
// when body or the creation of the pool or operator threw.
bool RunLayerOperation(const char* what, uint32_t thread_count, uint32_t block_size,
                       const std::function<void(BooleanOperator&, ThreadPool*)>& body);

}  // namespace zoru2

#endif  // ZORU_MODEL_LAYER_OPERATION_H_
