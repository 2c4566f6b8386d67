// sscanf_s: our own scanner rather than vsscanf with a rewritten format, so
// that every store is bounded by the sizes the caller passed and every
// number is range-checked against its destination type.
#include <locale.h>
#include <stdlib.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <string>
#include <type_traits>

#include "compat/securec.h"

namespace {

enum class Length { kNone, kHH, kH, kL, kLL, kJ, kZ, kT, kBigL };

// How one directive ended. kInput: the input ran out; kMatch: the input did
// not fit the directive; kFormat: the format itself is unsupported.
enum class Outcome { kOk, kInput, kMatch, kFormat };

struct Spec {
  bool suppress = false;
  size_t width = 0;  // 0: none given
  Length length = Length::kNone;
  char conversion = 0;
};

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// The "C" locale, so that a program's own locale never changes how numbers
// in files are read.
locale_t CLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

// A parsed integer field before it meets its destination type.
struct IntegerField {
  uint64_t magnitude = 0;
  bool negative = false;
};

// Whether the field fits T; unsigned types take a '-' as negation modulo
// their range, as strtoul does.
template <typename T>
bool FitsIn(const IntegerField& f) {
  const uint64_t max = static_cast<uint64_t>(std::numeric_limits<T>::max());
  if (std::numeric_limits<T>::is_signed && f.negative) return f.magnitude <= max + 1;
  return f.magnitude <= max;
}

template <typename T>
T ValueAs(const IntegerField& f) {
  // Unsigned arithmetic, so the wrap of a negated magnitude is defined.
  const uint64_t bits = f.negative ? uint64_t{0} - f.magnitude : f.magnitude;
  return static_cast<T>(bits);
}

class Scanner {
 public:
  Scanner(const char* input, size_t length, va_list args) : in_(input), size_(length) {
    va_copy(args_, args);
  }
  ~Scanner() { va_end(args_); }
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;

  int Run(const char* format);

 private:
  bool AtEnd() const { return pos_ >= size_; }
  void SkipSpace() {
    while (!AtEnd() && IsSpace(in_[pos_])) ++pos_;
  }
  // Characters a field may take from here: the width, bounded by the input.
  size_t Limit(const Spec& spec) const {
    const size_t left = size_ - pos_;
    return spec.width != 0 && spec.width < left ? spec.width : left;
  }

  static const char* ParseSpec(const char* p, Spec& spec);
  Outcome Convert(const Spec& spec, const char*& p);
  Outcome ScanInteger(const Spec& spec, int base, bool is_signed);
  Outcome StoreInteger(const Spec& spec, bool is_signed, const IntegerField& field);
  template <typename T>
  Outcome Store(const IntegerField& field);
  Outcome ScanFloat(const Spec& spec);
  Outcome StoreReal(Length length, long double value);
  Outcome ScanChars(const Spec& spec);
  Outcome ScanSet(const Spec& spec, const bool (&member)[256]);
  Outcome StoreText(size_t n, bool terminate);
  Outcome StoreCount(const Spec& spec);

  const char* in_;
  size_t size_;
  size_t pos_ = 0;
  va_list args_;
  int assigned_ = 0;
  bool converted_ = false;  // a conversion has succeeded (for the EOF rule)
};

const char* Scanner::ParseSpec(const char* p, Spec& spec) {
  if (*p == '*') {
    spec.suppress = true;
    ++p;
  }
  while (*p >= '0' && *p <= '9') {
    spec.width = spec.width * 10 + static_cast<size_t>(*p - '0');
    if (spec.width > SECUREC_STRING_MAX_LEN) return nullptr;
    ++p;
  }
  if (p[0] == 'h' && p[1] == 'h') {
    spec.length = Length::kHH, p += 2;
  } else if (p[0] == 'l' && p[1] == 'l') {
    spec.length = Length::kLL, p += 2;
  } else if (*p == 'h') {
    spec.length = Length::kH, ++p;
  } else if (*p == 'l') {
    spec.length = Length::kL, ++p;
  } else if (*p == 'q') {
    spec.length = Length::kLL, ++p;
  } else if (*p == 'j') {
    spec.length = Length::kJ, ++p;
  } else if (*p == 'z') {
    spec.length = Length::kZ, ++p;
  } else if (*p == 't') {
    spec.length = Length::kT, ++p;
  } else if (*p == 'L') {
    spec.length = Length::kBigL, ++p;
  }
  spec.conversion = *p;
  return p;
}

int Scanner::Run(const char* format) {
  for (const char* p = format; *p != '\0'; ++p) {
    Outcome outcome = Outcome::kOk;
    if (IsSpace(*p)) {
      SkipSpace();
      continue;
    }
    if (*p != '%') {
      if (AtEnd()) {
        outcome = Outcome::kInput;
      } else if (in_[pos_] != *p) {
        outcome = Outcome::kMatch;
      } else {
        ++pos_;
      }
    } else {
      Spec spec;
      p = ParseSpec(p + 1, spec);
      outcome = p == nullptr ? Outcome::kFormat : Convert(spec, p);
      if (outcome == Outcome::kOk && spec.conversion != 'n') converted_ = true;
    }
    if (outcome == Outcome::kFormat) return -1;
    if (outcome == Outcome::kInput) return converted_ ? assigned_ : -1;
    if (outcome == Outcome::kMatch) return assigned_;
  }
  return assigned_;
}

// Dispatches one conversion; p points at the conversion letter and is moved
// to the last character of the directive.
Outcome Scanner::Convert(const Spec& spec, const char*& p) {
  const bool text = spec.conversion == 's' || spec.conversion == 'c' || spec.conversion == '[';
  const bool real = strchr("fFeEgGaA", spec.conversion) != nullptr && spec.conversion != '\0';
  // Wide characters are not supported, nor L on anything but reals.
  if (text && spec.length != Length::kNone) return Outcome::kFormat;
  if (spec.length == Length::kBigL && !real) return Outcome::kFormat;
  if (real && spec.length != Length::kNone && spec.length != Length::kL &&
      spec.length != Length::kBigL) {
    return Outcome::kFormat;
  }
  switch (spec.conversion) {
    case '%':
      SkipSpace();
      if (AtEnd()) return Outcome::kInput;
      if (in_[pos_] != '%') return Outcome::kMatch;
      ++pos_;
      return Outcome::kOk;
    case 'd':
      return ScanInteger(spec, 10, true);
    case 'i':
      return ScanInteger(spec, 0, true);
    case 'u':
      return ScanInteger(spec, 10, false);
    case 'o':
      return ScanInteger(spec, 8, false);
    case 'x':
    case 'X':
      return ScanInteger(spec, 16, false);
    case 'n':
      return StoreCount(spec);
    case 'c':
      return ScanChars(spec);
    case 's': {
      bool member[256];
      for (int c = 0; c < 256; ++c) member[c] = !IsSpace(static_cast<char>(c));
      member[0] = false;
      SkipSpace();
      return ScanSet(spec, member);
    }
    case '[': {
      bool member[256] = {};
      const char* q = p + 1;
      const bool negate = *q == '^';
      if (negate) ++q;
      // A ']' right after the opening (and '^') belongs to the set.
      const char* first = q;
      for (; *q != '\0' && (*q != ']' || q == first); ++q) {
        const auto lo = static_cast<unsigned char>(*q);
        if (q[1] == '-' && q[2] != ']' && q[2] != '\0' && static_cast<unsigned char>(q[2]) >= lo) {
          for (unsigned c = lo; c <= static_cast<unsigned char>(q[2]); ++c) member[c] = true;
          q += 2;
        } else {
          member[lo] = true;
        }
      }
      if (*q != ']') return Outcome::kFormat;
      p = q;
      if (negate) {
        for (bool& m : member) m = !m;
      }
      member[0] = false;
      return ScanSet(spec, member);
    }
    default:
      if (real) return ScanFloat(spec);
      return Outcome::kFormat;
  }
}

Outcome Scanner::ScanInteger(const Spec& spec, int base, bool is_signed) {
  SkipSpace();
  if (AtEnd()) return Outcome::kInput;
  const char* s = in_ + pos_;
  const size_t limit = Limit(spec);
  size_t i = 0;
  IntegerField field;
  if (s[i] == '+' || s[i] == '-') field.negative = s[i++] == '-';
  // "0x" is a prefix only when a hex digit follows within the width;
  // otherwise the field is the "0" alone.
  if ((base == 16 || base == 0) && i + 2 < limit && s[i] == '0' &&
      (s[i + 1] == 'x' || s[i + 1] == 'X') && DigitValue(s[i + 2]) < 16) {
    base = 16;
    i += 2;
  } else if (base == 0) {
    base = i < limit && s[i] == '0' ? 8 : 10;
  }
  const size_t digits_start = i;
  bool overflow = false;
  for (; i < limit && DigitValue(s[i]) < base; ++i) {
    const uint64_t d = static_cast<uint64_t>(DigitValue(s[i]));
    if (field.magnitude >
        (std::numeric_limits<uint64_t>::max() - d) / static_cast<uint64_t>(base)) {
      overflow = true;
    }
    field.magnitude = field.magnitude * static_cast<uint64_t>(base) + d;
  }
  if (i == digits_start || overflow) return Outcome::kMatch;
  pos_ += i;
  if (spec.suppress) return Outcome::kOk;
  return StoreInteger(spec, is_signed, field);
}

template <typename T>
Outcome Scanner::Store(const IntegerField& field) {
  T* target = va_arg(args_, T*);
  if (target == nullptr) return Outcome::kFormat;
  if (!FitsIn<T>(field)) return Outcome::kMatch;
  *target = ValueAs<T>(field);
  ++assigned_;
  return Outcome::kOk;
}

Outcome Scanner::StoreInteger(const Spec& spec, bool is_signed, const IntegerField& field) {
  switch (spec.length) {
    case Length::kHH:
      return is_signed ? Store<signed char>(field) : Store<unsigned char>(field);
    case Length::kH:
      return is_signed ? Store<short>(field) : Store<unsigned short>(field);
    case Length::kL:
      return is_signed ? Store<long>(field) : Store<unsigned long>(field);
    case Length::kLL:
      return is_signed ? Store<long long>(field) : Store<unsigned long long>(field);
    case Length::kJ:
      return is_signed ? Store<intmax_t>(field) : Store<uintmax_t>(field);
    case Length::kZ:
      return is_signed ? Store<ssize_t>(field) : Store<size_t>(field);
    case Length::kT:
      return is_signed ? Store<ptrdiff_t>(field) : Store<std::make_unsigned_t<ptrdiff_t>>(field);
    default:
      return is_signed ? Store<int>(field) : Store<unsigned>(field);
  }
}

// Parses the first n characters at `text` as a real of the conversion's type.
// Returns the characters used (0: no number); `overflow` is set for a value
// beyond the type's range (underflow keeps its tiny or zero value).
size_t ParseReal(const char* text, size_t n, Length length, long double& value, bool& overflow) {
  const std::string field(text, n);  // strtod needs a terminated copy
  char* end = nullptr;
  const int saved_errno = errno;
  errno = 0;
  if (length == Length::kBigL) {
    value = strtold_l(field.c_str(), &end, CLocale());
  } else if (length == Length::kL) {
    value = strtod_l(field.c_str(), &end, CLocale());
  } else {
    value = strtof_l(field.c_str(), &end, CLocale());
  }
  overflow = errno == ERANGE && std::isinf(value);
  errno = saved_errno;
  return static_cast<size_t>(end - field.c_str());
}

Outcome Scanner::ScanFloat(const Spec& spec) {
  SkipSpace();
  if (AtEnd()) return Outcome::kInput;
  // The span that can belong to a number (digits, signs, point, exponent,
  // hex digits, "inf"/"nan"); strtod then takes its longest valid prefix.
  const size_t limit = Limit(spec);
  size_t span = 0;
  while (span < limit) {
    const char c = in_[pos_ + span];
    if (DigitValue(c) > 35 && c != '+' && c != '-' && c != '.') break;
    ++span;
  }
  // Parse a short prefix first, so a long run of letters is not copied. A
  // number that reaches past half of the prefix may go on beyond it (more
  // digits, an exponent), so it is parsed again over the whole span.
  constexpr size_t kPrefix = 256;
  long double value = 0;
  bool overflow = false;
  size_t used = ParseReal(in_ + pos_, std::min(span, kPrefix), spec.length, value, overflow);
  if (span > kPrefix && used > kPrefix / 2) {
    used = ParseReal(in_ + pos_, span, spec.length, value, overflow);
  }
  if (used == 0 || overflow) return Outcome::kMatch;
  pos_ += used;
  if (spec.suppress) return Outcome::kOk;
  return StoreReal(spec.length, value);
}

Outcome Scanner::StoreReal(Length length, long double value) {
  void* target = nullptr;
  if (length == Length::kBigL) {
    target = va_arg(args_, long double*);
    if (target != nullptr) *static_cast<long double*>(target) = value;
  } else if (length == Length::kL) {
    target = va_arg(args_, double*);
    if (target != nullptr) *static_cast<double*>(target) = static_cast<double>(value);
  } else {
    target = va_arg(args_, float*);
    if (target != nullptr) *static_cast<float*>(target) = static_cast<float>(value);
  }
  if (target == nullptr) return Outcome::kFormat;
  ++assigned_;
  return Outcome::kOk;
}

// Copies the next n input characters to the caller's buffer, checked against
// the size argument that follows the pointer.
Outcome Scanner::StoreText(size_t n, bool terminate) {
  char* target = va_arg(args_, char*);
  const size_t room = va_arg(args_, unsigned);
  if (target == nullptr) return Outcome::kFormat;
  if (room == 0 || room > SECUREC_STRING_MAX_LEN) return Outcome::kMatch;
  const size_t needed = terminate ? n + 1 : n;
  if (needed > room) {
    target[0] = '\0';
    return Outcome::kMatch;
  }
  memcpy(target, in_ + pos_, n);
  if (terminate) target[n] = '\0';
  ++assigned_;
  return Outcome::kOk;
}

Outcome Scanner::ScanChars(const Spec& spec) {
  const size_t n = spec.width == 0 ? 1 : spec.width;
  if (size_ - pos_ < n) return Outcome::kInput;
  if (!spec.suppress) {
    const Outcome stored = StoreText(n, false);
    if (stored != Outcome::kOk) return stored;
  }
  pos_ += n;
  return Outcome::kOk;
}

Outcome Scanner::ScanSet(const Spec& spec, const bool (&member)[256]) {
  if (AtEnd()) return Outcome::kInput;
  const size_t limit = Limit(spec);
  size_t n = 0;
  while (n < limit && member[static_cast<unsigned char>(in_[pos_ + n])]) ++n;
  if (n == 0) return Outcome::kMatch;
  if (!spec.suppress) {
    const Outcome stored = StoreText(n, true);
    if (stored != Outcome::kOk) return stored;
  }
  pos_ += n;
  return Outcome::kOk;
}

Outcome Scanner::StoreCount(const Spec& spec) {
  if (spec.suppress) return Outcome::kOk;
  IntegerField field;
  field.magnitude = pos_;
  // %n reports and is not a field: undo the count Store adds.
  const Outcome stored = StoreInteger(spec, true, field);
  if (stored == Outcome::kOk) --assigned_;
  return stored;
}

}  // namespace

int sscanf_s(const char* buffer, const char* format, ...) {
  if (buffer == nullptr || format == nullptr) return -1;
  const size_t length = strnlen(buffer, SECUREC_STRING_MAX_LEN + 1);
  if (length > SECUREC_STRING_MAX_LEN) return -1;
  va_list args;
  va_start(args, format);
  int result = -1;
  try {
    Scanner scanner(buffer, length, args);
    result = scanner.Run(format);
  } catch (const std::exception&) {
    result = -1;  // only the copy of a very long real can fail to allocate
  }
  va_end(args);
  return result;
}
