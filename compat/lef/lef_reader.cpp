/*
 * Parses LEF text into the statement objects and calls the registered callbacks. ReadFile or
 * ReadGzip loads the whole input into one string. Read then installs the tokenizer, file name and
 * user data and runs ReadLibrary, which hands each top-level keyword to ReadUnits, ReadLayer,
 * ReadVia, ReadNonDefault or ReadMacro, and skips every other block or statement. Errors go
 * through Fail or CheckCallbackStatus, which log and throw Stop. Read catches that, and any
 * std::exception, and returns 1, so one failure unwinds the whole parse at once. tokens_ is set
 * only during Read, which is why line() reads 0 outside a read.
 */
#include "compat/lef/lef_reader.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <limits>

#include "core/log.h"

namespace zoru2::lef {

namespace {

// Warnings 1 to 20 are logged in full, the 21st logs a single notice, and later ones are only
// counted.
constexpr int kMaxWarningsShown = 20;
// Read chunk of 1048576 bytes, used for pipes, growing files and gzip input.
constexpr size_t kReadChunk = 1u << 20;

// Words that begin a statement or block at some level of a LEF file. An END
// followed by one of them (instead of the block's name) is a bare END.
constexpr std::string_view kStatementKeywords[] = {
    "ARRAY",
    "BEGINEXT",
    "BUSBITCHARS",
    "CLASS",
    "CLEARANCEMEASURE",
    "CORRECTIONTABLE",
    "DENSITY",
    "DIRECTION",
    "DIVIDERCHAR",
    "END",
    "FIXEDMASK",
    "FOREIGN",
    "IRDROP",
    "LAYER",
    "MACRO",
    "MANUFACTURINGGRID",
    "MAXVIASTACK",
    "NONDEFAULTRULE",
    "NOISETABLE",
    "OBS",
    "ORIGIN",
    "PIN",
    "PORT",
    "PROPERTY",
    "PROPERTYDEFINITIONS",
    "SITE",
    "SIZE",
    "SPACING",
    "SYMMETRY",
    "TIMING",
    "UNITS",
    "USE",
    "USEMINSPACING",
    "VERSION",
    "VIA",
    "VIARULE",
};

// A quoted word is always a name, never a keyword. Unquoted words are compared case-insensitively,
// so "end" and "End" both match.
bool IsStatementKeyword(const LefToken& token) {
  if (token.quoted) return false;
  return std::any_of(std::begin(kStatementKeywords), std::end(kStatementKeywords),
                     [&](std::string_view k) { return EqualsNoCase(token.text, k); });
}

// Only ASCII a–z are changed; every other byte, including non-ASCII ones, is copied as is.
std::string UpperCopy(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

enum class NumberStatus { kOk, kMalformed, kOutOfRange };

// The power of ten of the leading significant digit of a decimal number
// that from_chars has accepted: 2 for "123.4", -3 for "0.00123", 21 for
// "1e21". Only its sign matters (huge or tiny), so the exponent is capped.
long DecimalMagnitude(std::string_view s) {
  // Traces: "123.4" counts three integer digits and gives 3 before the final decrement. "0.00123"
  // steps down once for each zero after the point and once more for the first nonzero digit,
  // giving -3. Zeros before the point change nothing.
  size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  long magnitude = 0;
  bool seen_digit = false, after_point = false;
  for (; i < s.size() && s[i] != 'e' && s[i] != 'E'; ++i) {
    if (s[i] == '.') {
      after_point = true;
    } else if (!seen_digit && s[i] == '0') {
      if (after_point) --magnitude;
    } else {
      if (!seen_digit && after_point) --magnitude;
      seen_digit = true;
      if (!after_point) ++magnitude;
    }
  }
  if (!seen_digit) return -1;
  // Leading digit "d.ddd": magnitude counts integer digits, so one less.
  if (magnitude > 0) --magnitude;
  // Adds the exponent when at least one character follows the 'e'. For "1e21", the mantissa gives
  // 0 and the exponent 21.
  if (i + 1 < s.size()) {
    std::string_view digits = s.substr(i + 1);
    const bool negative = digits.front() == '-';
    if (digits.front() == '+' || negative) digits.remove_prefix(1);
    long exponent = 0;
    // An exponent too long for a long, or empty after its sign, is taken as 100000, and larger
    // ones are capped there. Only the sign of the result is used.
    if (std::from_chars(digits.data(), digits.data() + digits.size(), exponent).ec != std::errc())
      exponent = 100000;  // more digits than a long holds
    exponent = std::min(exponent, 100000L);
    magnitude += negative ? -exponent : exponent;
  }
  return magnitude;
}

// A leading '+' is removed first because from_chars rejects it. The whole string must be consumed,
// so "1.5abc" is malformed. Non-finite results such as "inf" or "nan" are malformed too.
NumberStatus ToDouble(std::string_view s, double& out) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return NumberStatus::kMalformed;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  if (end != s.data() + s.size()) return NumberStatus::kMalformed;
  // from_chars reports underflow as out of range too: a value too small for a
  // double is as good as 0 here; only the overflowing ones are refused.
  if (ec == std::errc::result_out_of_range) {
    // "1e-400" has magnitude -400 and reads as 0.0. "1e400" has magnitude 400 and is reported as
    // out of range.
    if (DecimalMagnitude(s) < 0) {
      out = 0.0;
      return NumberStatus::kOk;
    }
    return NumberStatus::kOutOfRange;
  }
  if (ec != std::errc()) return NumberStatus::kMalformed;
  return std::isfinite(out) ? NumberStatus::kOk : NumberStatus::kMalformed;
}

// Coordinates may carry the parentheses of "( x y )" glued to them.
std::string_view StripParens(std::string_view s) {
  while (!s.empty() && s.front() == '(') s.remove_prefix(1);
  while (!s.empty() && s.back() == ')') s.remove_suffix(1);
  // "(1.0" becomes "1.0" and "2.0)" becomes "2.0". Repeated parentheses are all removed.
  return s;
}

}  // namespace

// ---- messages and words ----

void LefReader::Fail(const std::string& message) {
  // Never returns, because Stop is thrown after logging. Callers such as NextOrFail use the token
  // only on the path where reading succeeded.
  LogError("LEF file ", file_name_, " line ", tokens_->line(), ": ", message);
  throw Stop{};
}

void LefReader::Warn(const std::string& message) {
  ++warnings_;
  if (warnings_ <= kMaxWarningsShown) {
    LogWarning("LEF file ", file_name_, " line ", tokens_->line(), ": ", message);
  } else if (warnings_ == kMaxWarningsShown + 1) {
    LogWarning("LEF file ", file_name_, ": further warnings are not shown");
  }
}

// context names the open block in the message, for example "end of file inside LAYER".
LefToken LefReader::NextOrFail(std::string_view context) {
  LefToken token;
  if (!tokens_->Next(token)) Fail("end of file inside " + std::string(context));
  return token;
}

LefToken LefReader::PeekOrFail(std::string_view context) {
  LefToken token;
  if (!tokens_->Peek(token)) Fail("end of file inside " + std::string(context));
  return token;
}

// Consumes the ';' as well, so the next token read begins the following statement.
void LefReader::SkipToSemicolon(std::string_view context) {
  for (;;) {
    if (NextOrFail(context).IsSemicolon()) return;
  }
}

// When the statement's first word is itself ';', the statement is empty and nothing more is
// consumed.
void LefReader::SkipStatement(const LefToken& first, std::string_view context) {
  if (!first.IsSemicolon()) SkipToSemicolon(context);
}

// The end of a modelled statement: words we do not model before the ';' are
// skipped.
void LefReader::ExpectSemicolon(std::string_view context) { SkipToSemicolon(context); }

// A quoted token is never a number. Parentheses are stripped, so "(1.0" parses. Overflow and
// malformed text give different messages, and both fail the read.
double LefReader::ParseNumber(const LefToken& token, std::string_view context) {
  double value = 0.0;
  const NumberStatus status =
      token.quoted ? NumberStatus::kMalformed : ToDouble(StripParens(token.text), value);
  if (status == NumberStatus::kOutOfRange) {
    Fail("number '" + std::string(token.text) + "' is out of range in " + std::string(context));
  }
  if (status != NumberStatus::kOk) {
    Fail("malformed number '" + std::string(token.text) + "' in " + std::string(context));
  }
  return value;
}

// Parsed as long long and then range-checked, so "3000000000" fails rather than wrapping. "+5" and
// "2.0" are malformed, since from_chars accepts neither a '+' nor a fraction here.
int LefReader::ParseInt(const LefToken& token, std::string_view context) {
  long long value = 0;
  const std::string_view s = token.text;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (token.quoted || s.empty() || ec != std::errc() || end != s.data() + s.size() ||
      value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
    Fail("malformed integer '" + std::string(s) + "' in " + std::string(context));
  }
  return static_cast<int>(value);
}

double LefReader::ReadNumber(std::string_view context) {
  return ParseNumber(NextOrFail(context), context);
}

int LefReader::ReadInt(std::string_view context) { return ParseInt(NextOrFail(context), context); }

// Accepts "( x y )", "(x y)" and "x y". A lone "(" is skipped, a "(" glued to x is stripped by
// ParseNumber, a ")" glued to y ends the point, and otherwise a lone ")" is consumed if it comes
// next.
void LefReader::ReadPoint(double& x, double& y, std::string_view context) {
  LefToken token = NextOrFail(context);
  if (!token.quoted && token.text == "(") token = NextOrFail(context);
  x = ParseNumber(token, context);
  token = NextOrFail(context);
  y = ParseNumber(token, context);
  if (!token.text.empty() && token.text.back() == ')') return;
  LefToken close;
  if (tokens_->Peek(close) && !close.quoted && close.text == ")") tokens_->Next(close);
}

// Only peeks. Out-of-range text still counts as a number, so an overflowing value is reported by
// ParseNumber later instead of being taken as a word.
bool LefReader::PeekIsNumberOrPoint() {
  LefToken token;
  if (!tokens_->Peek(token) || token.quoted || token.text.empty()) return false;
  if (token.text.front() == '(') return true;
  double ignored = 0.0;
  return ToDouble(token.text, ignored) != NumberStatus::kMalformed;
}

// ---- block structure ----

// Called after the END of a block ended by "END name". Returns true when the
// END closes this block.
bool LefReader::CloseNamed(std::string_view name, bool keyword_name, std::string_view context) {
  LefToken token;
  // End of file right after END is accepted as closing the block, with a warning. The read then
  // ends normally at the outer level.
  if (!tokens_->Peek(token)) {
    Warn("END of " + std::string(context) + " '" + std::string(name) + "' without its name");
    return true;
  }
  // Keyword-named blocks such as UNITS or SPACING match without regard to case; user-given names
  // must match exactly.
  const bool match =
      !token.quoted && (keyword_name ? EqualsNoCase(token.text, name) : token.text == name);
  if (match) {
    tokens_->Next(token);
    return true;
  }
  // A statement keyword after END means a bare END for this block. The keyword is left for the
  // caller to read as the next statement.
  if (IsStatementKeyword(token)) {
    Warn("END of " + std::string(context) + " '" + std::string(name) + "' without its name");
    return true;
  }
  // Any other word is consumed as the name of an unknown nested block. Returning false keeps the
  // caller's loop going, so in LAYER M1, "END FOO" warns and "END M1" later closes the layer.
  tokens_->Next(token);
  Warn("END " + std::string(token.text) + " closes no open block; taken as the end of an " +
       "unknown block inside " + std::string(context) + " '" + std::string(name) + "'");
  return false;
}

void LefReader::SkipNamedBlock(std::string_view name, bool keyword_name, std::string_view context) {
  // An ARRAY holds FLOORPLAN name ... END name and DEFAULTCAP ... END
  // DEFAULTCAP; they are skipped one level deep only.
  const bool array = EqualsNoCase(context, "ARRAY");
  for (;;) {
    const LefToken token = NextOrFail(context);
    // END goes through CloseNamed, so unknown nested blocks closed by "END name" are absorbed and
    // reading stays in this block.
    if (IsKeyword(token, "END")) {
      if (CloseNamed(name, keyword_name, context)) return;
      continue;
    }
    if (array && IsKeyword(token, "FLOORPLAN")) {
      const LefToken floorplan = NextOrFail(context);
      // A FLOORPLAN's name follows the keyword, and its body is skipped by recursion up to "END
      // name".
      SkipNamedBlock(floorplan.text, false, "FLOORPLAN");
      continue;
    }
    if (array && IsKeyword(token, "DEFAULTCAP")) {
      SkipNamedBlock("DEFAULTCAP", true, "DEFAULTCAP");
      continue;
    }
    // Any other statement is skipped through its ';'.
    SkipStatement(token, context);
  }
}

// Stops at the first END and consumes only that word; anything after it is left for the caller.
void LefReader::SkipBareEndBlock(std::string_view context) {
  for (;;) {
    const LefToken token = NextOrFail(context);
    if (IsKeyword(token, "END")) return;
    SkipStatement(token, context);
  }
}

// Consumes everything up to and including the word, ';' tokens included, because the content of
// BEGINEXT ... ENDEXT is not read as LEF statements.
void LefReader::SkipUntilWord(std::string_view word, std::string_view context) {
  for (;;) {
    if (IsKeyword(NextOrFail(context), word)) return;
  }
}

// A non-zero status throws Stop, so no further callback is made in this read and Read returns 1.
void LefReader::CheckCallbackStatus(int status) {
  if (status == 0) return;
  LogError("LEF file ", file_name_, " line ", tokens_->line(), ": the callback returned ", status,
           "; reading stops");
  throw Stop{};
}

// ---- reading ----

int LefReader::Read(std::string_view text, const std::string& file_name, lefiUserData data) {
  // The tokenizer lives in this stack frame. tokens_ points at it only until the reset below,
  // which runs on every path because both catch blocks fall through to it.
  LefTokenizer tokens(text);
  tokens_ = &tokens;
  file_name_ = file_name;
  data_ = data;
  warnings_ = 0;
  int status = 0;
  try {
    ReadLibrary();
  } catch (const Stop&) {
    status = 1;
  } catch (const std::exception& e) {
    LogError("LEF file ", file_name_, ": ", e.what());
    status = 1;
  }
  tokens_ = nullptr;
  return status;
}

// Reading starts at the file's current position, not at its beginning.
int LefReader::ReadFile(FILE* file, const std::string& file_name, lefiUserData data) {
  if (!file) {
    LogError("LEF file ", file_name, ": no open file to read");
    return 1;
  }
  std::string text;
  try {
    // A regular file is read in one piece into storage of its size; a pipe
    // or a file that grows meanwhile is read on in chunks.
    struct stat st;
    // For a 1000-byte file at position 200, 800 bytes are reserved and read at once. A short fread
    // trims the string to what arrived.
    const long position = std::ftell(file);
    if (fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode) && position >= 0 &&
        st.st_size > position) {
      text.resize(static_cast<size_t>(st.st_size - position));
      text.resize(std::fread(text.data(), 1, text.size(), file));
    }
    // An exact first read does not set EOF, so one more chunk read returns 0 and sets it, and the
    // string is trimmed back. A pipe is read entirely in this loop.
    while (!std::feof(file) && !std::ferror(file)) {
      const size_t old = text.size();
      text.resize(old + kReadChunk);
      text.resize(old + std::fread(text.data() + old, 1, kReadChunk, file));
    }
  } catch (const std::exception& e) {
    LogError("LEF file ", file_name, ": ", e.what());
    return 1;
  }
  if (std::ferror(file)) {
    LogError("LEF file ", file_name, ": read error");
    return 1;
  }
  return Read(text, file_name, data);
}

int LefReader::ReadGzip(void* gz_handle, const std::string& file_name, lefiUserData data) {
  // The handle is the zlib gzFile opened by the caller; this function reads from it and does not
  // close it.
  gzFile gz = static_cast<gzFile>(gz_handle);
  if (!gz) {
    LogError("LEF file ", file_name, ": no open gzip file to read");
    return 1;
  }
  std::string text;
  try {
    std::string chunk(kReadChunk, '\0');
    for (;;) {
      // gzread returns the byte count, 0 at the end of the data, and a negative value on error.
      const int n = gzread(gz, chunk.data(), static_cast<unsigned>(chunk.size()));
      if (n < 0) {
        int code = 0;
        const char* message = gzerror(gz, &code);
        LogError("LEF file ", file_name, ": gzip error: ", message ? message : "unknown");
        return 1;
      }
      if (n == 0) break;
      text.append(chunk.data(), static_cast<size_t>(n));
    }
  } catch (const std::exception& e) {
    LogError("LEF file ", file_name, ": ", e.what());
    return 1;
  }
  // A truncated stream reads as a short file; zlib reports it afterwards.
  int code = Z_OK;
  const char* message = gzerror(gz, &code);
  // Z_STREAM_END counts as a normal end. Any other code, such as a stream cut short, fails the
  // read even though all its bytes were read.
  if (code != Z_OK && code != Z_STREAM_END) {
    LogError("LEF file ", file_name, ": gzip error: ", message ? message : "unknown");
    return 1;
  }
  return Read(text, file_name, data);
}

int LefReader::line() const { return tokens_ ? tokens_->line() : 0; }

// Clears the callbacks as well as every reusable statement object. The obstruction's geometry list
// is cleared in place.
void LefReader::Reset() {
  callbacks_ = LefCallbacks();
  units_ = lefiUnits();
  layer_ = lefiLayer();
  via_ = lefiVia();
  non_default_.Clear();
  macro_ = lefiMacro();
  pin_ = lefiPin();
  obstruction_.geometries_.Clear();
}

void LefReader::ReadLibrary() {
  LefToken token;
  while (tokens_->Next(token)) {
    // A stray ';' at the top level is ignored.
    if (token.IsSemicolon()) continue;
    if (IsKeyword(token, "END")) {
      LefToken name;
      if (!tokens_->Next(name)) {
        Warn("END without a name at the end of the file");
        break;
      }
      if (IsKeyword(name, "LIBRARY")) {
        // The library-end callback gets a null object. Reading goes on to the end of the file, so
        // statements after END LIBRARY are still parsed and reported.
        Call(callbacks_.library_end, lefrLibraryEndCbkType, static_cast<void*>(nullptr));
      } else {
        // An END with any other name at the top level only warns, and the next word starts a new
        // statement.
        Warn("END " + std::string(name.text) +
             " closes no open block; taken as the end of an unknown block");
      }
      continue;
    }
    if (IsKeyword(token, "UNITS")) {
      ReadUnits();
    } else if (IsKeyword(token, "LAYER")) {
      ReadLayer();
    } else if (IsKeyword(token, "VIA")) {
      const LefToken name = NextOrFail("VIA");
      // true marks a top-level via, which gets its own VIA callback; vias inside a nondefault rule
      // do not.
      ReadVia(via_, name.text, true);
    } else if (IsKeyword(token, "NONDEFAULTRULE")) {
      ReadNonDefault();
    } else if (IsKeyword(token, "MACRO")) {
      ReadMacro();
    } else if (IsKeyword(token, "VIARULE") || IsKeyword(token, "SITE") ||
               IsKeyword(token, "ARRAY")) {
      const LefToken name = NextOrFail(token.text);
      // These blocks end with "END name". The context is upper-cased for the messages.
      SkipNamedBlock(name.text, false, UpperCopy(token.text));
    } else if (IsKeyword(token, "PROPERTYDEFINITIONS") || IsKeyword(token, "SPACING") ||
               IsKeyword(token, "IRDROP")) {
      // These blocks end with END followed by their own keyword, compared case-insensitively.
      SkipNamedBlock(token.text, true, token.text);
    } else if (IsKeyword(token, "NOISETABLE") || IsKeyword(token, "CORRECTIONTABLE")) {
      // NOISETABLE and CORRECTIONTABLE start with a header ending in ';' before their body, so the
      // header is skipped first.
      SkipToSemicolon(token.text);
      SkipNamedBlock(token.text, true, token.text);
    } else if (IsKeyword(token, "BEGINEXT")) {
      SkipUntilWord("ENDEXT", "BEGINEXT");
    } else {
      SkipStatement(token, token.text);
    }
  }
  // A quoted string left open at the end of the file fails the read, even after all callbacks for
  // the statements before it have been made.
  if (tokens_->unterminated_string()) Fail("end of file inside a quoted string");
}

void LefReader::ReadUnits() {
  // Cleared for each UNITS block, so a second block does not inherit values from the first.
  units_.Clear();
  for (;;) {
    const LefToken token = NextOrFail("UNITS");
    if (IsKeyword(token, "END")) {
      if (CloseNamed("UNITS", true, "UNITS")) break;
      continue;
    }
    LefOptional* target = nullptr;
    if (IsKeyword(token, "DATABASE")) {
      // "DATABASE MICRONS 2000 ;" gives the name MICRONS and the number 2000.
      units_.database_name_ = NextOrFail("UNITS").text;
      target = &units_.database_;
    } else if (IsKeyword(token, "TIME")) {
      target = &units_.time_;
    } else if (IsKeyword(token, "CAPACITANCE")) {
      target = &units_.capacitance_;
    } else if (IsKeyword(token, "RESISTANCE")) {
      target = &units_.resistance_;
    } else if (IsKeyword(token, "POWER")) {
      target = &units_.power_;
    } else if (IsKeyword(token, "CURRENT")) {
      target = &units_.current_;
    } else if (IsKeyword(token, "VOLTAGE")) {
      target = &units_.voltage_;
    } else if (IsKeyword(token, "FREQUENCY")) {
      target = &units_.frequency_;
    }
    if (!target) {
      SkipStatement(token, "UNITS");
      continue;
    }
    // Every other unit has a unit word before its number; in "TIME NANOSECONDS 1 ;", NANOSECONDS
    // is skipped.
    if (target != &units_.database_) NextOrFail("UNITS");  // the unit's name
    target->Set(ReadNumber("UNITS"));
    ExpectSemicolon("UNITS");
  }
  // The callback is made only after END UNITS, once all values are set.
  Call(callbacks_.units, lefrUnitsCbkType, &units_);
}

void LefReader::ReadLayer() {
  const LefToken name = NextOrFail("LAYER");
  layer_.Clear();
  layer_.name_ = name.text;
  for (;;) {
    const LefToken token = NextOrFail("LAYER");
    if (IsKeyword(token, "END")) {
      if (CloseNamed(name.text, false, "LAYER")) break;
      continue;
    }
    LefOptional* number = nullptr;
    if (IsKeyword(token, "TYPE")) {
      // Stored in upper case, so "routing" reads as "ROUTING".
      layer_.type_ = UpperCopy(NextOrFail("LAYER TYPE").text);
      ExpectSemicolon("LAYER");
    } else if (IsKeyword(token, "DIRECTION")) {
      layer_.direction_ = UpperCopy(NextOrFail("LAYER DIRECTION").text);
      ExpectSemicolon("LAYER");
    } else if (IsKeyword(token, "WIDTH")) {
      number = &layer_.width_;
    } else if (IsKeyword(token, "MINWIDTH")) {
      number = &layer_.minwidth_;
    } else if (IsKeyword(token, "WIREEXTENSION")) {
      number = &layer_.wire_extension_;
    } else if (IsKeyword(token, "PITCH")) {
      number = &layer_.pitch_;
    } else if (IsKeyword(token, "AREA")) {
      number = &layer_.area_;
    } else if (IsKeyword(token, "ACCURRENTDENSITY") || IsKeyword(token, "DCCURRENTDENSITY")) {
      // "kind value ;" or a table: FREQUENCY, WIDTH, CUTAREA ... statements
      // closed by TABLEENTRIES ... ; whose WIDTH is not the layer's.
      NextOrFail("LAYER");
      // A number next means the one-value form, skipped through its ';'.
      if (PeekIsNumberOrPoint()) {
        SkipToSemicolon("LAYER");
        continue;
      }
      // The table form is skipped one statement at a time, up to the TABLEENTRIES statement whose
      // ';' ends it. Its WIDTH statements are therefore not taken as the layer's width.
      for (;;) {
        const LefToken part = NextOrFail("LAYER");
        SkipStatement(part, "LAYER");
        if (IsKeyword(part, "TABLEENTRIES")) break;
      }
    } else {
      SkipStatement(token, "LAYER");
    }
    if (number) {
      // The context names the keyword, as in "LAYER PITCH". Only the first number is kept: for
      // "PITCH 0.2 0.3 ;", 0.3 is skipped with the ';'.
      number->Set(ReadNumber(std::string("LAYER ") + std::string(token.text)));
      ExpectSemicolon("LAYER");
    }
  }
  Call(callbacks_.layer, lefrLayerCbkType, &layer_);
}

void LefReader::ReadVia(lefiVia& via, std::string_view name, bool top_level) {
  via.Clear();
  via.name_ = name;
  constexpr std::string_view kContext = "VIA";
  // The ';' after DEFAULT, GENERATED or TOPOFSTACKONLY is consumed only if it is there.
  auto flag = [&](int& field) {
    field = 1;
    LefToken next;
    if (tokens_->Peek(next) && next.IsSemicolon()) tokens_->Next(next);
  };
  // Reads exactly count numbers; any extra words up to the ';' are skipped.
  auto numbers = [&](double* out, int count) {
    for (int i = 0; i < count; ++i) out[i] = ReadNumber(kContext);
    ExpectSemicolon(kContext);
  };
  for (;;) {
    const LefToken token = NextOrFail(kContext);
    if (IsKeyword(token, "END")) {
      if (CloseNamed(name, false, kContext)) break;
      continue;
    }
    if (IsKeyword(token, "DEFAULT")) {
      flag(via.default_);
    } else if (IsKeyword(token, "GENERATED")) {
      flag(via.generated_);
    } else if (IsKeyword(token, "TOPOFSTACKONLY")) {
      flag(via.top_of_stack_);
    } else if (IsKeyword(token, "RESISTANCE")) {
      via.resistance_.Set(ReadNumber(kContext));
      ExpectSemicolon(kContext);
    } else if (IsKeyword(token, "LAYER")) {
      // Each LAYER starts a new layer entry, and the RECT and POLYGON statements after it attach
      // to the most recent one.
      via.layers_.push_back(lefiVia::Layer{std::string(NextOrFail(kContext).text), {}, {}});
      ExpectSemicolon(kContext);
    } else if (IsKeyword(token, "RECT")) {
      ReadViaRect(via);
    } else if (IsKeyword(token, "POLYGON")) {
      ReadViaPolygon(via);
    } else if (IsKeyword(token, "VIARULE")) {
      via.via_rule_ = NextOrFail(kContext).text;
      ExpectSemicolon(kContext);
    } else if (IsKeyword(token, "CUTSIZE")) {
      numbers(via.cut_size_, 2);
    } else if (IsKeyword(token, "CUTSPACING")) {
      numbers(via.cut_spacing_, 2);
    } else if (IsKeyword(token, "ENCLOSURE")) {
      numbers(via.enclosure_, 4);
    } else if (IsKeyword(token, "OFFSET")) {
      via.has_offset_ = 1;
      numbers(via.offset_, 4);
    } else if (IsKeyword(token, "ORIGIN")) {
      via.has_origin_ = 1;
      ReadPoint(via.origin_[0], via.origin_[1], kContext);
      ExpectSemicolon(kContext);
    } else if (IsKeyword(token, "LAYERS")) {
      // Up to three names before the ';' (bottom metal, cut, top metal).
      std::string* names[] = {&via.bot_layer_, &via.cut_layer_, &via.top_layer_};
      size_t n = 0;
      // Up to three words are kept; any extra words before the ';' are read and dropped.
      for (LefToken word = NextOrFail(kContext); !word.IsSemicolon(); word = NextOrFail(kContext))
        if (n < 3) *names[n++] = word.text;
    } else if (IsKeyword(token, "ROWCOL")) {
      via.has_row_col_ = 1;
      // Rows and columns must be integers that fit an int, or the read fails.
      via.rows_ = ReadInt(kContext);
      via.cols_ = ReadInt(kContext);
      ExpectSemicolon(kContext);
    } else if (IsKeyword(token, "PATTERN")) {
      via.cut_pattern_ = NextOrFail(kContext).text;
      ExpectSemicolon(kContext);
    } else {
      SkipStatement(token, kContext);
    }
  }
  // Nested vias are left filled for the caller that owns them, with no callback made here.
  if (top_level) Call(callbacks_.via, lefrViaCbkType, &via);
}

void LefReader::ReadViaRect(lefiVia& via) {
  constexpr std::string_view kContext = "VIA RECT";
  if (via.layers_.empty()) {
    Warn("RECT before any LAYER in VIA '" + via.name_ + "' is ignored");
    SkipToSemicolon(kContext);
    return;
  }
  lefiVia::Rect rect{0, 0, 0, 0, 0};
  // An optional MASK prefix comes before the corners; without it the mask stays 0.
  if (IsKeyword(PeekOrFail(kContext), "MASK")) rect.mask = ReadMask(kContext);
  // The corners are stored as given, without reordering them into low and high.
  ReadPoint(rect.xl, rect.yl, kContext);
  ReadPoint(rect.xh, rect.yh, kContext);
  ExpectSemicolon(kContext);
  via.layers_.back().rects.push_back(rect);
}

void LefReader::ReadViaPolygon(lefiVia& via) {
  constexpr std::string_view kContext = "VIA POLYGON";
  if (via.layers_.empty()) {
    Warn("POLYGON before any LAYER in VIA '" + via.name_ + "' is ignored");
    SkipToSemicolon(kContext);
    return;
  }
  lefiVia::Polygon polygon;
  polygon.mask = 0;
  if (IsKeyword(PeekOrFail(kContext), "MASK")) polygon.mask = ReadMask(kContext);
  // Points are read until the ';', so a polygon with no points is still added, with empty arrays.
  while (!PeekOrFail(kContext).IsSemicolon()) {
    double x = 0, y = 0;
    ReadPoint(x, y, kContext);
    polygon.x.push_back(x);
    polygon.y.push_back(y);
  }
  ExpectSemicolon(kContext);
  via.layers_.back().polygons.push_back(std::move(polygon));
}

void LefReader::ReadNonDefault() {
  constexpr std::string_view kContext = "NONDEFAULTRULE";
  const LefToken name = NextOrFail(kContext);
  non_default_.Clear();
  non_default_.name_ = name.text;
  for (;;) {
    const LefToken token = NextOrFail(kContext);
    if (IsKeyword(token, "END")) {
      if (CloseNamed(name.text, false, kContext)) break;
      continue;
    }
    if (IsKeyword(token, "HARDSPACING")) {
      non_default_.hard_spacing_ = 1;
      ExpectSemicolon(kContext);
    } else if (IsKeyword(token, "LAYER")) {
      // The layer's name is read here, and its block up to "END name" is read by
      // ReadNonDefaultLayer.
      ReadNonDefaultLayer(NextOrFail(kContext).text);
    } else if (IsKeyword(token, "VIA")) {
      const LefToken via_name = NextOrFail(kContext);
      auto via = std::make_unique<lefiVia>();
      // The via is owned by the rule through unique_ptr and makes no callback of its own.
      ReadVia(*via, via_name.text, false);
      non_default_.vias_.push_back(std::move(via));
    } else if (IsKeyword(token, "SPACING")) {
      // A SPACING block inside the rule is skipped up to END SPACING.
      SkipNamedBlock("SPACING", true, "SPACING");
    } else if (IsKeyword(token, "USEVIA")) {
      non_default_.use_vias_.emplace_back(NextOrFail(kContext).text);
      ExpectSemicolon(kContext);
    } else if (IsKeyword(token, "USEVIARULE")) {
      non_default_.use_via_rules_.emplace_back(NextOrFail(kContext).text);
      ExpectSemicolon(kContext);
    } else if (IsKeyword(token, "MINCUTS")) {
      std::string layer(NextOrFail(kContext).text);
      const int cuts = ReadInt(kContext);
      // MINCUTS stores the layer name and an integer count; a non-integer count fails the read.
      non_default_.min_cuts_.emplace_back(std::move(layer), cuts);
      ExpectSemicolon(kContext);
    } else {
      SkipStatement(token, kContext);
    }
  }
  Call(callbacks_.non_default, lefrNonDefaultCbkType, &non_default_);
}

void LefReader::ReadNonDefaultLayer(std::string_view name) {
  constexpr std::string_view kContext = "NONDEFAULTRULE LAYER";
  // The layer is pushed before its body is read, so each value statement fills
  // non_default_.layers_.back().
  non_default_.layers_.push_back(lefiNonDefault::Layer{std::string(name), {}, {}, {}, {}});
  for (;;) {
    const LefToken token = NextOrFail(kContext);
    if (IsKeyword(token, "END")) {
      if (CloseNamed(name, false, kContext)) return;
      continue;
    }
    lefiNonDefault::Layer& layer = non_default_.layers_.back();
    LefOptional* number = nullptr;
    if (IsKeyword(token, "WIDTH")) {
      number = &layer.width;
    } else if (IsKeyword(token, "SPACING")) {
      number = &layer.spacing;
    } else if (IsKeyword(token, "WIREEXTENSION")) {
      number = &layer.wire_extension;
    } else if (IsKeyword(token, "DIAGWIDTH")) {
      number = &layer.diag_width;
    }
    if (!number) {
      SkipStatement(token, kContext);
      continue;
    }
    // Only the first number is kept; any further words up to the ';' are skipped.
    number->Set(ReadNumber(kContext));
    ExpectSemicolon(kContext);
  }
}

}  // namespace zoru2::lef
