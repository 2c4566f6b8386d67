// Memory and formatted-output halves of the bounds-checked functions; the
// scanner is in securec_scanf.cpp.
#include "compat/securec.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

bool ValidMemSize(size_t destMax) { return destMax != 0 && destMax <= SECUREC_MEM_MAX_LEN; }

bool Overlaps(const void* dest, const void* src, size_t count) {
  const auto d = reinterpret_cast<uintptr_t>(dest);
  const auto s = reinterpret_cast<uintptr_t>(src);
  return d < s + count && s < d + count;
}

// Checks shared by the copy and the move; EOK when the copy may proceed.
errno_t CheckCopy(void* dest, size_t destMax, const void* src, size_t count) {
  if (!ValidMemSize(destMax)) return ERANGE;
  if (dest == nullptr) return EINVAL;
  if (src == nullptr) {
    memset(dest, 0, destMax);
    return EINVAL_AND_RESET;
  }
  if (count > destMax) {
    memset(dest, 0, destMax);
    return ERANGE_AND_RESET;
  }
  return EOK;
}

// Whether a printf format holds a %n conversion. Everything between '%' and
// the conversion letter (flags, width, precision, length, positional "$")
// is skipped over by its character class.
bool HasWriteBack(const char* format) {
  static const char kBetween[] = "-+ #0123456789.*$'hlLqjztI";
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    while (*p != '\0' && strchr(kBetween, *p) != nullptr) ++p;
    if (*p == 'n') return true;
    if (*p == '\0') break;
  }
  return false;
}

// The common body of sprintf_s and snprintf_s. has_count says whether a
// character limit `count` was given (snprintf_s).
int FormatInto(char* dest, size_t destMax, bool has_count, size_t count, const char* format,
               va_list args) {
  if (destMax == 0 || destMax > SECUREC_STRING_MAX_LEN || dest == nullptr) return -1;
  const bool truncate = has_count && count == static_cast<size_t>(-1);
  if (format == nullptr || HasWriteBack(format) ||
      (has_count && !truncate && count > SECUREC_STRING_MAX_LEN - 1)) {
    dest[0] = '\0';
    return -1;
  }
  const bool count_bounds = has_count && !truncate && count < destMax;
  const size_t room = count_bounds ? count + 1 : destMax;  // bytes, zero included
  const int written = vsnprintf(dest, room, format, args);
  if (written < 0) {
    dest[0] = '\0';
    return -1;
  }
  if (static_cast<size_t>(written) < room) return written;
  // Longer than the room: a requested truncation keeps the cut text
  // (vsnprintf has zero-terminated it); a destination too small is an error.
  if (!count_bounds && !truncate) dest[0] = '\0';
  return -1;
}

}  // namespace

errno_t memcpy_s(void* dest, size_t destMax, const void* src, size_t count) {
  const errno_t check = CheckCopy(dest, destMax, src, count);
  if (check != EOK || count == 0 || dest == src) return check;
  if (Overlaps(dest, src, count)) {
    memset(dest, 0, destMax);
    return EOVERLAP_AND_RESET;
  }
  memcpy(dest, src, count);
  return EOK;
}

errno_t memmove_s(void* dest, size_t destMax, const void* src, size_t count) {
  const errno_t check = CheckCopy(dest, destMax, src, count);
  if (check != EOK || count == 0) return check;
  memmove(dest, src, count);
  return EOK;
}

errno_t memset_s(void* dest, size_t destMax, int c, size_t count) {
  if (!ValidMemSize(destMax)) return ERANGE;
  if (dest == nullptr) return EINVAL;
  const bool too_long = count > destMax;
  memset(dest, c, too_long ? destMax : count);
  // Keeps the stores even when the buffer is dead afterwards (wiping secrets).
  asm volatile("" : : "r"(dest) : "memory");
  return too_long ? ERANGE_AND_RESET : EOK;
}

int sprintf_s(char* strDest, size_t destMax, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = FormatInto(strDest, destMax, false, 0, format, args);
  va_end(args);
  return result;
}

int snprintf_s(char* strDest, size_t destMax, size_t count, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = FormatInto(strDest, destMax, true, count, format, args);
  va_end(args);
  return result;
}
