#ifndef ZORU_MODEL_BOOLEAN_TYPE_H_
#define ZORU_MODEL_BOOLEAN_TYPE_H_

#include <cstdint>

namespace zoru2 {

// The one-byte operation selector of every boolean in the library. The
// kernels treat any value other than 0, 1 and 2 as the symmetric difference,
// so a stray byte still selects a defined operation.
enum BooleanType : uint8_t {
  kBooleanUnion = 0,
  kBooleanIntersection = 1,
  kBooleanDifference = 2,  // first operand minus second
  kBooleanXor = 3,
};

}  // namespace zoru2

#endif  // ZORU_MODEL_BOOLEAN_TYPE_H_
