#ifndef ZORU_COMPAT_SECUREC_H_
#define ZORU_COMPAT_SECUREC_H_

// Bounds-checked memory and string functions with the call names and
// contracts of the bounds-checking library (libboundscheck / securec) that
// the readers are written against. No package provides them here, so these
// are our own. They live in the global namespace with C++ linkage: the
// mangled names cannot collide with a C library that exports the same names.
//
// Common rules:
// - A destination size (destMax) of 0 or above the max bound (0x7fffffff)
//   is refused without touching the destination.
// - Otherwise, on an error the destination is cleared when that is safe
//   (memory functions: all destMax bytes; string functions: the first byte),
//   and nothing is ever written past destMax bytes.
// - All are safe to call from several threads at once (no shared state).

#include <cerrno>
#include <cstddef>

#ifndef EOK
#define EOK 0
#endif
// The "_AND_RESET" codes say that the destination was cleared.
#ifndef EINVAL_AND_RESET
#define EINVAL_AND_RESET (22 | 128)
#endif
#ifndef ERANGE_AND_RESET
#define ERANGE_AND_RESET (34 | 128)
#endif
#ifndef EOVERLAP_AND_RESET
#define EOVERLAP_AND_RESET (54 | 128)
#endif

#ifndef SECUREC_MEM_MAX_LEN
#define SECUREC_MEM_MAX_LEN 0x7fffffffUL
#endif
#ifndef SECUREC_STRING_MAX_LEN
#define SECUREC_STRING_MAX_LEN 0x7fffffffUL
#endif

typedef int errno_t;

// Memory functions: EOK (0) on success, else an error code.
//   ERANGE             destMax is 0 or above the max bound (nothing written)
//   EINVAL             dest is null (nothing written)
//   EINVAL_AND_RESET   src is null; dest cleared
//   ERANGE_AND_RESET   count > destMax; dest cleared (memset_s: filled with c)
//   EOVERLAP_AND_RESET memcpy_s with overlapping ranges; dest cleared
// A count of 0 copies nothing and succeeds; memcpy_s with dest == src
// succeeds without copying.
errno_t memcpy_s(void* dest, size_t destMax, const void* src, size_t count);
errno_t memmove_s(void* dest, size_t destMax, const void* src, size_t count);
// The writes are not optimised away, so it also serves to wipe secrets.
errno_t memset_s(void* dest, size_t destMax, int c, size_t count);

// Formatted output into strDest (destMax bytes including the terminating
// zero). Returns the number of characters written (without the zero), or -1
// on any error: null pointers, destMax 0 or above the max bound, a format
// with the %n conversion (refused: it would write through an argument), an
// encoding error, or output that does not fit. On an error strDest holds ""
// whenever destMax is a valid size.
int sprintf_s(char* strDest, size_t destMax, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// As sprintf_s, but writes at most `count` characters. When the output is
// longer than count (and count < destMax) the first count characters are
// kept, zero-terminated, and -1 is returned. count == (size_t)-1 means "as
// much as fits": output longer than destMax - 1 is truncated to that and -1
// is returned. Otherwise output that does not fit destMax is an error ("").
int snprintf_s(char* strDest, size_t destMax, size_t count, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Formatted input from a zero-terminated string. Returns the number of
// fields assigned, or -1 (EOF) when the input ends before the first
// conversion, on null pointers (buffer, format or a destination), on an
// input longer than the max bound, or on an unsupported or malformed
// conversion in the format.
//
// Conversions: %d %i %u %o %x %X (length hh, h, l, ll, j, z, t); %f %F %e %E
// %g %G %a %A (none: float*, l: double*, L: long double*); %s, %c and %[set]
// (set with ranges a-z, a leading ^ to negate, a leading ] as a member);
// %n (length modifiers as for integers; not counted); %%; widths; '*' to
// skip a field; whitespace in the format skips any whitespace; other
// characters must match.
//
// Bounds-checked rules: each %s, %c and %[ takes, after its pointer, the
// destination size as an unsigned int (pass (unsigned)sizeof(buf)). %s and
// %[ need room for the field and a terminating zero; %c needs room for its
// width (default 1) and adds no zero. A field that does not fit fails the
// conversion (scanning stops there) and leaves "" in a %s/%[ buffer. A
// skipped field ('*') takes neither pointer nor size.
//
// Numbers: a value outside the range of the destination type is a matching
// failure (scanning stops, nothing stored) rather than a silent wrap or
// clamp; unsigned conversions accept a leading '-' and negate modulo the
// type's range, as strtoul does. Floating fields that overflow are matching
// failures too. Numbers are read with the "C" locale whatever the process
// locale is.
int sscanf_s(const char* buffer, const char* format, ...);

#endif  // ZORU_COMPAT_SECUREC_H_
