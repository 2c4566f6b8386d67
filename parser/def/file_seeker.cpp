#include "parser/def/file_seeker.h"

#include <locale.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string_view>

#include "compat/securec.h"
#include "parser/common/gz_file.h"
#include "parser/def/parser.h"
#include "parser/def/seeker_context.h"

namespace parser::def {

namespace {

// Numbers in DEF are written with a '.' whatever the process locale says.
locale_t CLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

struct SectionNames {
  uint8_t kind;
  const char* end_word;
  const char* end_failure;
  const char* entry;  // what one statement of the section is called
};

// The words after END that close something, with the failure message of
// their handler.
constexpr SectionNames kEndHandlers[] = {
    {kPropertyDefinitions, "PROPERTYDEFINITIONS",
     "Failed to parse END PROPERTYDEFINITIONS statement", "PROPERTYDEFINITION"},
    {kVias, "VIAS", "Failed to parse END VIAS statement", "VIA"},
    {kStyles, "STYLES", "Failed to parse END STYLES statement", "STYLE"},
    {kNonDefaultRules, "NONDEFAULTRULES", "Failed to parse END NONDEFAULTRULES statement",
     "NONDEFAULTRULE"},
    {kRegions, "REGIONS", "Failed to parse END REGIONS statement", "REGION"},
    {kComponents, "COMPONENTS", "Failed to parse END COMPONENT statement", "COMPONENT"},
    {kPins, "PINS", "Failed to parse END PIN statement", "PIN"},
    {kPinProperties, "PINPROPERTIES", "Failed to parse END PINPROPERTIES statement", "PINPROPERTY"},
    {kBlockages, "BLOCKAGES", "Failed to parse END BLOCKAGE statement", "BLOCKAGE"},
    {kSlots, "SLOTS", "Failed to parse END Slots statement", "SLOT"},
    {kFills, "FILLS", "Failed to parse END FILLS statement", "FILL"},
    {kSpecialNets, "SPECIALNETS", "Failed to parse END SPECIALNETS statement", "SPECIALNET"},
    {kNets, "NETS", "Failed to parse END NETS statement", "NET"},
    {kScanChains, "SCANCHAINS", "Failed to parse END SCANCHAINS statement", "SCANCHAIN"},
    {kGroups, "GROUPS", "Failed to parse END GROUPS statement", "GROUP"},
    {kExtension, "DESIGN", "Failed to parse END DESIGN statement", "DESIGN"},
};

const SectionNames* SectionOfKind(uint8_t kind) {
  for (const SectionNames& s : kEndHandlers) {
    if (s.kind == kind) return &s;
  }
  return nullptr;
}

struct EntryHandler {
  uint8_t kind;
  bool (FileSeeker::*parser)();
  const char* failure;
};

// Plain "-" entries by open section; the threaded ones are handled apart.
const EntryHandler kEntryHandlers[] = {
    {kVias, &FileSeeker::ParseVia, "Failed to parse VIA statement"},
    {kStyles, &FileSeeker::ParseStyle, "Failed to parse STYLE statement"},
    {kNonDefaultRules, &FileSeeker::ParseNonDefaultRule,
     "Failed to parse NONDEFAULTRULE statement"},
    {kRegions, &FileSeeker::ParseRegion, "Failed to parse REGION statement"},
    {kPins, &FileSeeker::ParsePin, "Failed to parse PIN statement"},
    {kPinProperties, &FileSeeker::ParsePinPropertyStatement,
     "Failed to parse PINPROPERTY statement"},
    {kBlockages, &FileSeeker::ParseBlockageStatement, "Failed to parse BLOCKAGE statement"},
    {kSlots, &FileSeeker::ParseSlotStatement, "Failed to parse Slots statement"},
    {kFills, &FileSeeker::ParseFillStatement, "Failed to parse FILL statement"},
    {kScanChains, &FileSeeker::ParseScanChainStatement, "Failed to parse SCANCHAIN statement"},
    {kGroups, &FileSeeker::ParseGroupStatement, "Failed to parse GROUP statement"},
};

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

WorkerContext*& CurrentWorker() {
  static thread_local WorkerContext* context = nullptr;
  return context;
}

FileSeeker::FileSeeker() {
  for (uint8_t kind = kVersion; kind <= kExtension; ++kind) enabled_[kind] = true;
  BuildKeywordTable();
}

FileSeeker::~FileSeeker() {
  JoinWorkers();
  CloseThreadReaders();
  Close(scan_);
  Close(statement_);
}

void FileSeeker::BuildKeywordTable() {
  struct Plain {
    const char* keyword;
    uint8_t kind;
    bool (FileSeeker::*parser)();
    const char* failure;
  };
  static const Plain kPlain[] = {
      {"VERSION", kVersion, &FileSeeker::ParseVersion, "Failed to parse VERSION statement"},
      {"DIVIDERCHAR", kDividerChar, &FileSeeker::ParseDividerChar,
       "Failed to parse DIVIDERCHAR statement"},
      {"BUSBITCHARS", kBusBitChars, &FileSeeker::ParseBusBitChars,
       "Failed to parse BUSBITCHARS statement"},
      {"TECHNOLOGY", kTechnology, &FileSeeker::ParseTechnology,
       "Failed to parse TECHNOLOGY statement"},
      // Kept from earlier versions of DEF (names are case-sensitive since):
      // read and checked with the header, nothing is reported.
      {"NAMESCASESENSITIVE", kVersion, &FileSeeker::ParseNamesCaseSensitive,
       "Failed to parse NAMESCASESENSITIVE statement"},
      {"UNITS", kUnits, &FileSeeker::ParseUnits, "Failed to parse Units statement"},
      {"HISTORY", kHistory, &FileSeeker::ParseHistory, "Failed to parse HISTORY statement"},
      {"DIEAREA", kDieArea, &FileSeeker::ParseDieArea, "Failed to parse DIEAREA statement"},
      {"ROW", kRow, &FileSeeker::ParseRow, "Failed to parse ROW statement"},
      {"TRACKS", kTracks, &FileSeeker::ParseTracks, "Failed to parse TRACKS statement"},
      {"GCELLGRID", kGcellGrid, &FileSeeker::ParseGcellGrid, "Failed to parse GCELLGRID statement"},
      {"COMPONENTMASKSHIFT", kComponentMaskShift, &FileSeeker::ParseComponentMaskShift,
       "Failed to parse COMPONENTMASKSHIFT statement"},
  };
  for (const Plain& p : kPlain) {
    keywords_[p.keyword] = [this, p] { return RunPlain(p.kind, p.parser, p.failure); };
  }
  struct Start {
    const char* keyword;
    uint8_t kind;
    const char* failure;
  };
  static const Start kStarts[] = {
      {"VIAS", kVias, "Failed to parse VIAS statement"},
      {"STYLES", kStyles, "Failed to parse STYLES statement"},
      {"NONDEFAULTRULES", kNonDefaultRules, "Failed to parse NONDEFAULTRULES statement"},
      {"REGIONS", kRegions, "Failed to parse REGIONS statement"},
      {"PINS", kPins, "Failed to parse PINS statement"},
      {"PINPROPERTIES", kPinProperties, "Failed to parse PINPROPERTIES statement"},
      {"BLOCKAGES", kBlockages, "Failed to parse BLOCKAGES statement"},
      {"SLOTS", kSlots, "Failed to parse Slots statement"},
      {"FILLS", kFills, "Failed to parse FILLS statement"},
      {"SCANCHAINS", kScanChains, "Failed to parse SCANCHAINS statement"},
      {"GROUPS", kGroups, "Failed to parse GROUPS statement"},
  };
  for (const Start& s : kStarts) {
    keywords_[s.keyword] = [this, s] {
      CloseOpenSection();
      current_section_ = s.kind;
      section_line_ = statement_line_;
      if (!Enabled(s.kind)) {
        SkipStatement();
        return true;
      }
      const uint8_t kind = s.kind;
      if (!Guarded([this, kind] { return ParseSectionCount(kind); })) {
        StatementFailed(s.failure);
        if (stop_on_error_) return false;
      }
      FinishStatement();
      return true;
    };
  }
  keywords_["DESIGN"] = [this] { return RunDesign(); };
  keywords_["PROPERTYDEFINITIONS"] = [this] { return RunPropertySection(); };
  keywords_["BEGINEXT"] = [this] { return RunExtension(); };
  keywords_["COMPONENTS"] = [this] { return RunThreadedStart(kComponents); };
  keywords_["NETS"] = [this] { return RunThreadedStart(kNets); };
  keywords_["SPECIALNETS"] = [this] { return RunThreadedStart(kSpecialNets); };
  keywords_["-"] = [this] { return DispatchSectionEntry(); };
  // Timing sections of DEF 5.5, which later versions dropped: they hold
  // nothing the layout draws.
  for (const char* name : {"IOTIMINGS", "CONSTRAINTS", "ASSERTIONS"}) {
    keywords_[name] = [this, name] { return RunSkippedSection(name); };
  }
}

void FileSeeker::SetFile(const std::string& name) {
  file_name_ = name;
  base_name_ = BaseName(name);
  is_gzip_ = common::IsGzFile(name);
}

void FileSeeker::SetFilter(uint8_t kind, bool on) {
  if (kind == kNoSection || kind >= kReserved) return;
  if (kind == kDesign && !on) return;
  enabled_[kind] = on;
}

void FileSeeker::SetObjectFilter(const std::vector<std::string>& names) {
  if (names.empty()) return;
  static constexpr uint8_t kAlways[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 14, 15, 17, 20, 22, 28};
  static constexpr uint8_t kOptional[] = {10, 11, 13, 16, 18, 19, 21, 23, 24, 25, 26, 27};
  for (uint8_t kind : kAlways) enabled_[kind] = true;
  for (uint8_t kind : kOptional) enabled_[kind] = false;
  const std::unordered_map<std::string, uint8_t> objects = {{"row", kRow},
                                                            {"track", kTracks},
                                                            {"via", kVias},
                                                            {"region", kRegions},
                                                            {"component", kComponents},
                                                            {"pin", kPins},
                                                            {"blockage", kBlockages},
                                                            {"fill", kFills},
                                                            {"special_net", kSpecialNets},
                                                            {"net", kNets},
                                                            {"scan_chain", kScanChains},
                                                            {"group", kGroups}};
  for (const std::string& name : names) {
    const auto it = objects.find(name);
    if (it != objects.end()) enabled_[it->second] = true;
  }
}

// ---- opening and closing -----------------------------------------------------

bool FileSeeker::Open(DefReader& reader, bool gzip) {
  Close(reader);
  if (gzip) {
    reader.handle = gzopen(file_name_.c_str(), "rb");
  } else {
    reader.handle = std::fopen(file_name_.c_str(), "rb");
  }
  if (reader.handle == nullptr) return false;
  reader.gzip = gzip;
  reader.buffer.SetHandle(reader.handle, gzip);
  reader.buffer.SetKind(common::kFileKindText);
  reader.buffer.SetCommentMarker('#', ' ');
  return true;
}

void FileSeeker::Close(DefReader& reader) {
  if (reader.handle == nullptr) return;
  if (reader.gzip) {
    gzclose(static_cast<gzFile>(reader.handle));
  } else {
    std::fclose(static_cast<FILE*>(reader.handle));
  }
  reader.handle = nullptr;
  reader.buffer.SetHandle(nullptr, false);
}

bool FileSeeker::OpenThreadReaders() {
  if (!Open(statement_, open_gzip_) || !statement_.buffer.Reset()) {
    Log(kLogError, "Failed to open DEF file " + file_name_ + " , it is ignored.\n");
    return false;
  }
  CloseThreadReaders();
  if (!MultiThreaded()) return true;
  // Every worker, worker 0 included, reads through its own handle, so the
  // statement reader stays with the scanning thread.
  for (uint64_t i = 0; i < thread_number_; ++i) {
    auto reader = std::make_unique<DefReader>();
    // A worker reads its own chunks of entries and jumps over the others'
    // (see kChunkBytes): a small window keeps it from reading them anyway.
    reader->buffer.SetInitialCapacity(kWorkerWindow);
    if (!Open(*reader, false) || !reader->buffer.Reset()) {
      Log(kLogError, "Failed to open DEF file " + file_name_ + " , it is ignored.\n");
      return false;
    }
    thread_readers_.push_back(std::move(reader));
  }
  return true;
}

void FileSeeker::CloseThreadReaders() {
  for (auto& reader : thread_readers_) Close(*reader);
  thread_readers_.clear();
}

// ---- reads ---------------------------------------------------------------------

bool FileSeeker::CheckStart(bool gzip) {
  std::string first;
  const int64_t first_offset = scan_.buffer.Offset();
  scan_.tokenizer.ReadWord(first);
  const bool design_near = scan_.buffer.CheckFileType(common::kFileKindText);
  if (gzip) {
    if (!design_near) {
      Log(kLogError, "This file is not DEF file.");
      return false;
    }
    if (first.empty()) return true;
  } else if (!design_near && !Is(first, "DESIGN")) {
    Log(kLogError, "This file is not DEF file type.");
    return false;
  }
  bool result = false;
  comment_finder_ = ByteFinder{'#'};
  quote_finder_ = ByteFinder{'"'};
  resume_offset_ = -1;
  failed_statements_ = 0;
  first_failed_line_ = INT64_MAX;
  input_cut_ = false;
  try {
    result = ScanLoop(first, first_offset);
  } catch (const std::exception& e) {
    // Whatever failed, the workers of an open section are joined below.
    Log(kLogError, std::string("DEF read failed: ") + e.what());
  }
  CloseOpenSection();
  // Without stop-on-error the read goes on past a statement it could not
  // read, so that every such statement is reported; the data is incomplete
  // all the same, so the read fails.
  const uint64_t failed = failed_statements_.load();
  if (result && failed != 0) {
    Log(kLogError, "DEF file " + file_name_ + ": " + std::to_string(failed) +
                       " statement(s) could not be read, the first at line " +
                       std::to_string(first_failed_line_.load()) + "; the read fails.");
    result = false;
  }
  // A file cut inside a section or a statement lacks what came after the
  // cut, whatever was read before it.
  return result && !input_cut_;
}

bool FileSeeker::ReadPlain() {
  open_gzip_ = false;
  if (!Open(scan_, false)) {
    Log(kLogError, "Can't open file '" + file_name_ + "'.");
    return false;
  }
  Log(kLogInfo, "Open file " + file_name_ + " successfully.");
  Log(kLogInfo, "Start to read file " + file_name_ + ".");
  if (!scan_.buffer.Reset()) {
    Log(kLogError, "Failed to malloc memory for file buffer.");
    return false;
  }
  if (!OpenThreadReaders()) return false;
  return CheckStart(false);
}

bool FileSeeker::ReadGzip() {
  open_gzip_ = true;
  if (!Open(scan_, true) || !Open(statement_, true)) {
    Log(kLogError, "Can't open file '" + file_name_ + "'.");
    return false;
  }
  if (!scan_.buffer.Reset() || !statement_.buffer.Reset()) {
    Log(kLogError, "Failed to malloc memory for file buffer.");
    return false;
  }
  Log(kLogInfo, "Start to read file '" + file_name_ + "'.");
  return CheckStart(true);
}

bool FileSeeker::ScanLoop(const std::string& first_word, int64_t first_offset) {
  std::string word = first_word;
  int64_t offset = first_offset;
  bool pending_end = false;
  // Whether the input ended inside or right after the word in hand.
  bool word_at_end = !scan_.buffer.Fill();
  statement_word_.clear();
  statement_line_ = scan_.buffer.Line();
  section_line_ = 0;
  cut_in_statement_ = false;
  while (!word.empty()) {
    if (!pending_end && !Is(word, "END")) {
      statement_word_ = word;
      statement_line_ = scan_.buffer.Line();
      const bool ok =
          current_section_ == kPropertyDefinitions ? RunPropertyEntry(offset) : Dispatch(word);
      if (!ok) return false;
    } else if (!pending_end) {
      pending_end = true;
      statement_word_ = word;
      statement_line_ = scan_.buffer.Line();
    } else {
      pending_end = false;
      bool known = false;
      if (!RunEndHandler(word, known)) return false;
      if (known && Is(word, "DESIGN")) return true;
      // "END" and a word cut by the end of the input: an END statement cut.
      if (!known && word_at_end) cut_in_statement_ = true;
    }
    offset = scan_.buffer.Offset();
    word_at_end = !scan_.tokenizer.NextWord(word);
  }
  if (pending_end) cut_in_statement_ = true;
  EndOfInput();
  return true;
}

void FileSeeker::EndOfInput() {
  // A section skipped whole has reported its own cut.
  if (input_cut_) return;
  const uint8_t open = current_section_;
  const SectionNames* section = SectionOfKind(open);
  const int64_t last = scan_.buffer.Line();
  if (!cut_in_statement_ && section == nullptr) {
    // A file may stop after a complete section: what it holds is all there.
    LogAtLines(kLogWarning, last, last, "The file ends without END DESIGN");
    return;
  }
  input_cut_ = true;
  // The entries queued so far are parsed before the read fails, so that
  // their own messages come first.
  JoinWorkers();
  current_section_ = kNoSection;
  std::string text = "Unexpected end of file";
  if (section != nullptr) {
    text += std::string(" in section ") + section->end_word + " begun at line " +
            std::to_string(section_line_);
  }
  if (cut_in_statement_) {
    const bool entry =
        section != nullptr && (Is(statement_word_, "-") || open == kPropertyDefinitions);
    const std::string name = entry ? section->entry : statement_word_;
    const char* ending = Is(statement_word_, "END")        ? " is not complete"
                         : Is(statement_word_, "BEGINEXT") ? " has no ENDEXT"
                                                           : " has no ';'";
    text +=
        ": the " + name + " statement begun at line " + std::to_string(statement_line_) + ending;
    LogAtLines(kLogError, statement_line_, last, text);
  } else {
    text += std::string(": END ") + section->end_word + " is missing";
    LogAtLines(kLogError, last, last, text);
  }
}

bool FileSeeker::Dispatch(const std::string& keyword) {
  const auto it = keywords_.find(keyword);
  if (it == keywords_.end()) return UnknownStatement(keyword);
  return it->second();
}

bool FileSeeker::UnknownStatement(const std::string& word) {
  // A word the end of the input cuts short is the cut statement itself,
  // which the end of the read reports.
  if (!scan_.buffer.Fill()) {
    cut_in_statement_ = true;
    return true;
  }
  // Skipped in silence, the statement (a component, a pin, a whole net
  // whose '-' is missing) would be lost from a read that succeeds.
  const uint8_t section = current_section_;
  const SectionNames* names = SectionOfKind(section);
  const int64_t line = scan_.buffer.Line();
  std::string text = "Syntax error: unknown keyword '" + word + "'";
  if (names != nullptr) {
    text += std::string(" occurred in ") + names->end_word + ", whose entries begin with '-'";
  } else if (Is(word, "-")) {
    text = "Syntax error: an entry '-' outside any section";
  }
  LogAtLines(kLogError, line, line, text);
  StatementFailed(names != nullptr ? std::string("Failed to parse ") + names->entry + " statement"
                                   : "Failed to parse unknown statement '" + word + "'");
  if (stop_on_error_) return false;
  // An entry without its '-' (or a '-' entry outside any section) ends at
  // its ';'; a stray word outside any section at the end of its line, so
  // that the next statement is read.
  if (names != nullptr || Is(word, "-")) {
    SkipStatement();
  } else if (!SkipToChar('\n')) {
    cut_in_statement_ = true;
  }
  return true;
}

bool FileSeeker::Guarded(const std::function<bool()>& body) const {
  try {
    return body();
  } catch (const Exception&) {
    // The conversion has logged its located ERROR; the caller logs the
    // failed statement.
  } catch (const std::exception& e) {
    Log(kLogError, std::string("Unexpected failure: ") + e.what());
  } catch (...) {
    Log(kLogError, "Unexpected failure");
  }
  return false;
}

bool FileSeeker::RunPlain(uint8_t kind, bool (FileSeeker::*parser)(), const char* failure) {
  if (!Enabled(kind)) {
    SkipStatement();
    return true;
  }
  if (!Guarded([this, parser] { return (this->*parser)(); })) {
    StatementFailed(failure);
    if (stop_on_error_) return false;
  }
  FinishStatement();
  return true;
}

bool FileSeeker::RunDesign() {
  if (!Enabled(kDesign)) {
    SkipStatement();
    return true;
  }
  if (!Guarded([this] { return ParseDesign(); })) {
    StatementFailed("Failed to parse DESIGN statement");
    return false;
  }
  SkipStatement();
  return true;
}

bool FileSeeker::RunPropertySection() {
  CloseOpenSection();
  current_section_ = kPropertyDefinitions;
  section_line_ = statement_line_;
  if (!Enabled(kPropertyDefinitions)) {
    SkipStatement();
    return true;
  }
  if (!Guarded([this] { return ParsePropertyDefinitions(); })) {
    StatementFailed("Failed to parse PROPERTYDEFINITIONS statement");
    return !stop_on_error_;
  }
  return true;
}

bool FileSeeker::RunPropertyEntry(int64_t offset) {
  if (!Enabled(kPropertyDefinitions)) {
    SkipStatement();
    return true;
  }
  if (!Guarded([this, offset] { return ParsePropertyDefinition(offset); })) {
    StatementFailed("Failed to parse PROPERTYDEFINITIONS statement");
    if (stop_on_error_) return false;
  }
  // The skip passes over quoted values (with their ';' and escaped quotes)
  // as the definition's reader does.
  FinishStatement();
  return true;
}

bool FileSeeker::RunExtension() {
  if (!Enabled(kExtension)) {
    SkipStatement();
    return true;
  }
  if (!Guarded([this] { return ParseExtension(); })) {
    StatementFailed("Failed to parse EXTENSIONS statement");
    return !stop_on_error_;
  }
  return true;
}

bool FileSeeker::RunSkippedSection(const char* name) {
  CloseOpenSection();
  current_section_ = kNoSection;
  const int64_t line = statement_line_;
  LogAtLines(kLogWarning, line, line,
             std::string("The ") + name +
                 " section is skipped: it holds timing data, which the layout does not use");
  // The statement reader finds the section's END; the scanner then goes on
  // behind it, or at the END of another section that comes first.
  if (!SeekToScanner()) {
    StatementFailed(std::string("Failed to parse ") + name + " statement");
    return !stop_on_error_;
  }
  Tokenizer& reader = statement_.tokenizer;
  TextBuffer& buffer = statement_.buffer;
  std::string word;
  bool after_end = false;
  int64_t end_offset = 0;
  for (;;) {
    reader.SkipBlanks();
    const int64_t at = buffer.Offset();
    if (reader.ReadWord(word) == 0) {
      scan_.buffer.SeekForward(buffer.Offset());
      LogAtLines(kLogError, line, buffer.Line(),
                 std::string("Unexpected end of file in section ") + name + " begun at line " +
                     std::to_string(line) + ": END " + name + " is missing");
      input_cut_ = true;
      return true;
    }
    if (after_end && Is(word, name)) {
      scan_.buffer.SeekForward(buffer.Offset());
      return true;
    }
    if (after_end && ClosesSection(word)) {
      LogAtLines(
          kLogError, line, buffer.Line(),
          std::string("Syntax error: END ") + name + " is missing before 'END " + word + "'");
      StatementFailed(std::string("Failed to parse ") + name + " statement");
      if (stop_on_error_) return false;
      scan_.buffer.SeekForward(end_offset);
      return true;
    }
    after_end = Is(word, "END");
    end_offset = at;
  }
}

bool FileSeeker::DispatchSectionEntry() {
  const uint8_t section = current_section_;
  if (section == kComponents || section == kNets || section == kSpecialNets) {
    return RunThreadedEntry(section);
  }
  for (const EntryHandler& h : kEntryHandlers) {
    if (h.kind == section) return RunPlain(h.kind, h.parser, h.failure);
  }
  return UnknownStatement("-");
}

bool FileSeeker::RunEndHandler(const std::string& word, bool& known) {
  for (const SectionNames& s : kEndHandlers) {
    if (word != s.end_word) continue;
    known = true;
    // An END naming another section (END DESIGN after NETS without END
    // NETS) closes a threaded section all the same, with its WARNING.
    if (current_section_ != s.kind) CloseOpenSection();
    current_section_ = kNoSection;
    // Workers of a threaded section are joined at any END, so that an END
    // naming another section cannot leave them running.
    JoinWorkers();
    if (!Enabled(s.kind)) return true;
    const uint8_t kind = s.kind;
    if (!Guarded([this, kind] { return ParseSectionEnd(kind); })) {
      StatementFailed(s.end_failure);
      return !stop_on_error_;
    }
    return true;
  }
  known = false;
  return true;
}

// ---- skipping on the scanner ----------------------------------------------------

bool FileSeeker::SkipToChar(char c) {
  TextBuffer& buffer = scan_.buffer;
  const char marker = buffer.CommentMarker(0);
  while (buffer.Fill()) {
    const uint8_t* p = buffer.Data();
    const uint64_t n = buffer.Available();
    const void* hit = std::memchr(p, c, n);
    const uint64_t limit =
        hit == nullptr ? n : static_cast<uint64_t>(static_cast<const uint8_t*>(hit) - p);
    // Any comment marker before the target hides the rest of its line.
    const void* comment = marker == ' ' ? nullptr : std::memchr(p, marker, limit);
    if (comment != nullptr) {
      buffer.Take(static_cast<uint64_t>(static_cast<const uint8_t*>(comment) - p));
      buffer.SkipLine();
      continue;
    }
    if (hit == nullptr) {
      buffer.Take(n);
      continue;
    }
    buffer.Take(limit + 1);
    return true;
  }
  return false;
}

void FileSeeker::SkipStatement() {
  if (!SkipToStatementEnd()) cut_in_statement_ = true;
}

const uint8_t* FileSeeker::ByteFinder::Find(const uint8_t* p, int64_t base, uint64_t n,
                                            uint64_t limit) {
  const int64_t end = base + static_cast<int64_t>(n);
  if (at < base) {
    const int64_t from = std::max(base, clear_to);
    if (from < end) {
      const void* hit = std::memchr(p + (from - base), byte, static_cast<size_t>(end - from));
      if (hit != nullptr) {
        at = base + (static_cast<const uint8_t*>(hit) - p);
      } else {
        clear_to = end;
      }
    }
  }
  if (at >= base && at < base + static_cast<int64_t>(limit)) return p + (at - base);
  return nullptr;
}

bool FileSeeker::SkipToStatementEnd() {
  TextBuffer& buffer = scan_.buffer;
  const char marker = buffer.CommentMarker(0);
  bool quoted = false;
  // Whether the bytes passed so far end in an odd run of backslashes, which
  // makes the next byte plain (a quote that neither opens nor closes).
  bool escape = false;
  // Whether the last byte passed is a blank, so that a '"' at the window's
  // start begins a word and opens quoted text. The skip starts right behind
  // the statement's first word.
  bool after_blank = false;
  auto take = [&](const uint8_t* p, uint64_t m) {
    if (m == 0) return;
    escape = EscapedAt(p, m, escape);
    after_blank = IsBlankByte(p[m - 1]);
    buffer.Take(m);
  };
  while (buffer.Fill()) {
    const uint8_t* p = buffer.Data();
    const uint64_t n = buffer.Available();
    const int64_t base = buffer.Offset();
    if (quoted) {
      const uint8_t* close = nullptr;
      for (uint64_t from = 0; from < n;) {
        const void* hit = std::memchr(p + from, '"', n - from);
        if (hit == nullptr) break;
        const uint64_t k = static_cast<uint64_t>(static_cast<const uint8_t*>(hit) - p);
        if (!EscapedAt(p, k, escape)) {
          close = p + k;
          break;
        }
        from = k + 1;
      }
      if (close == nullptr) {
        take(p, n);
        continue;
      }
      take(p, static_cast<uint64_t>(close - p) + 1);
      quoted = false;
      continue;
    }
    const void* hit = std::memchr(p, ';', n);
    const uint64_t limit =
        hit == nullptr ? n : static_cast<uint64_t>(static_cast<const uint8_t*>(hit) - p);
    // The DEF readers mark comments with '#', which the finder looks for.
    const uint8_t* comment = marker == ' ' ? nullptr : comment_finder_.Find(p, base, n, limit);
    const uint64_t before_comment = comment == nullptr ? limit : static_cast<uint64_t>(comment - p);
    // A quoted text holds ';' and '#' as text. Only a '"' that begins a
    // word opens one (no backslash can stand before it); one inside a word
    // is a plain byte.
    const uint8_t* quote = quote_finder_.Find(p, base, n, before_comment);
    if (quote != nullptr) {
      const uint64_t k = static_cast<uint64_t>(quote - p);
      quoted = k == 0 ? after_blank : IsBlankByte(p[k - 1]);
      take(p, k + 1);
      continue;
    }
    if (comment != nullptr) {
      // Only a '#' that begins a word starts a comment; inside a word (a#b)
      // it is a byte of that word, as the statement readers read it.
      const uint64_t k = before_comment;
      if (!(k == 0 ? after_blank : IsBlankByte(p[k - 1]))) {
        take(p, k + 1);
        continue;
      }
      buffer.Take(k);
      buffer.SkipLine();
      escape = false;
      after_blank = true;
      continue;
    }
    if (hit == nullptr) {
      take(p, n);
      continue;
    }
    // A ';' ends the statement where it ends a word, alone or glued to the
    // end of one (N;), as the statement readers end it there; inside a word
    // (a;b) it is a byte of that word.
    take(p, limit + 1);
    if (!buffer.Fill() || IsBlankByte(buffer.Data()[0])) return true;
  }
  return false;
}

void FileSeeker::SkipToWord(const std::string& word) {
  std::string w;
  while (scan_.tokenizer.ReadWord(w) > 0 && w != word) {
  }
}

void FileSeeker::SkipToCharWord(char c) {
  std::string w;
  while (scan_.tokenizer.ReadWord(w) > 0) {
    if (w.size() == 1 && w[0] == c) return;
  }
}

int FileSeeker::SeekStatementReader(int64_t offset) {
  return statement_.buffer.SeekForward(offset);
}

// ---- messages and numbers -----------------------------------------------------------

void FileSeeker::Log(uint8_t level, const std::string& text) const {
  if (owner_ == nullptr) return;
  switch (level) {
    case kLogInfo:
      owner_->InfoLogProc(text);
      break;
    case kLogWarning:
      owner_->WarningLogProc(text);
      break;
    case kLogError:
      owner_->ErrorLogProc(text);
      break;
    default:
      break;
  }
}

int64_t FileSeeker::StatementLine() const {
  const WorkerContext* worker = CurrentWorker();
  if (worker != nullptr && worker->seeker == this) return worker->start_line;
  return scan_.buffer.Line();
}

void FileSeeker::LogWithLocation(uint8_t level, const std::string& text) const {
  if (owner_ == nullptr) return;
  const int64_t first = StatementLine();
  int64_t last = first;
  const WorkerContext* worker = CurrentWorker();
  if (worker != nullptr && worker->seeker == this) {
    last = worker->reader->buffer.Line();
  } else if (statement_.buffer.Offset() > scan_.buffer.Offset()) {
    last = statement_.buffer.Line();
  }
  LogAtLines(level, first, last, text);
}

void FileSeeker::LogAtLines(uint8_t level, int64_t first, int64_t last,
                            const std::string& text) const {
  if (owner_ == nullptr) return;
  std::string message = "In file \"" + base_name_ + "\" at line " + std::to_string(first);
  if (last != first) message += " to " + std::to_string(last);
  message += " occurred '" + text + "'";
  Log(level, message);
}

void FileSeeker::NumberFailure(const std::string& s, bool out_of_range,
                               const char* function) const {
  if (out_of_range) {
    LogWithLocation(kLogError, "The number string '" + s + "' is out of range");
    throw Exception(std::string(function) + ": out of range");
  }
  LogWithLocation(kLogError, "Failed to transform string '" + s +
                                 "' to number, invalid format of number string");
  throw Exception(std::string(function) + ": invalid format of number string");
}

void FileSeeker::StatementFailed(const std::string& failure) const {
  Log(kLogError, failure);
  const WorkerContext* worker = CurrentWorker();
  const int64_t line =
      worker != nullptr && worker->seeker == this ? worker->entry_line : scan_.buffer.Line();
  failed_statements_.fetch_add(1, std::memory_order_relaxed);
  int64_t first = first_failed_line_.load(std::memory_order_relaxed);
  while (line < first && !first_failed_line_.compare_exchange_weak(first, line)) {
  }
}

int32_t FileSeeker::StringToInt(const std::string& s) const {
  // Nearly every number of a DEF file is a short integer: read it here, byte
  // by byte, and leave the rest (reals, long or malformed words) to the
  // general path below.
  const char* p = s.data();
  const char* const end = p + s.size();
  const bool negative = p < end && *p == '-';
  if (p < end && (*p == '-' || *p == '+')) ++p;
  if (p < end && end - p <= 10) {
    int64_t value = 0;
    const char* q = p;
    while (q < end && *q >= '0' && *q <= '9') value = value * 10 + (*q++ - '0');
    if (q == end) {
      if (negative) value = -value;
      if (value < INT32_MIN || value > INT32_MAX) NumberFailure(s, true, "stoi");
      return static_cast<int32_t>(value);
    }
  }
  // A real where an integer is wanted is read as its value rounded to the
  // nearest unit, halves away from zero, as peers that read DEF numbers as
  // reals do (a via written from -422.5 to 422.5 stays centred). A word that
  // is not a whole decimal number is refused, never cut to its leading
  // digits.
  if (!IsNumberWord(s)) NumberFailure(s, false, "stoi");
  const int saved = errno;
  errno = 0;
  const double value = strtod_l(s.c_str(), nullptr, CLocale());
  const bool overflow = errno == ERANGE && std::fabs(value) > 1.0;
  errno = saved;
  if (overflow || !(value > -2147483648.5 && value < 2147483647.5)) NumberFailure(s, true, "stoi");
  return static_cast<int32_t>(std::lround(value));
}

float FileSeeker::StringToFloat(const std::string& s) const {
  if (!IsNumberWord(s)) NumberFailure(s, false, "stof");
  const int saved = errno;
  errno = 0;
  const float value = strtof_l(s.c_str(), nullptr, CLocale());
  // Underflow reads as the tiny value it gives; only overflow is refused.
  const bool overflow = errno == ERANGE && std::fabs(value) > 1.0f;
  errno = saved;
  if (overflow) NumberFailure(s, true, "stof");
  return value;
}

void FileSeeker::ReportMemory() const {
  char path[64] = {};
  const int pid = static_cast<int>(getpid());
  if (snprintf_s(path, sizeof(path), sizeof(path) - 1, "/proc/%d/status", pid) < 0) return;
  FILE* file = std::fopen(path, "r");
  if (file == nullptr) {
    Log(kLogError, "Failed to open status.\n");
    return;
  }
  char line[256];
  char name[32] = {};
  char unit[32] = {};
  unsigned long value = 0;
  while (std::fgets(line, sizeof(line), file) != nullptr) {
    if (std::string(line).rfind("VmRSS", 0) == 0) {
      if (sscanf_s(line, "%31s %lu %31s", name, static_cast<unsigned>(sizeof(name)), &value, unit,
                   static_cast<unsigned>(sizeof(unit))) < 3) {
        unit[0] = 0;
      }
      break;
    }
  }
  std::fclose(file);
  Log(kLogInfo,
      "Pid " + std::to_string(pid) + ", VmRSS " + std::to_string(value) + " " + unit + ".\n");
}

// ---- predicates -------------------------------------------------------------------------

// These run on every word of the routing, so they test the length first.
bool FileSeeker::IsSpecialWiringItem(const std::string& w) {
  switch (w.size()) {
    case 3:
      return Is(w, "VIA");
    case 4:
      return Is(w, "RECT") || Is(w, "MASK");
    case 5:
      return Is(w, "SHAPE");
    case 7:
      return Is(w, "POLYGON");
    default:
      return false;
  }
}

bool FileSeeker::IsWiringStart(const std::string& w) {
  switch (w.size()) {
    case 3:
      return Is(w, "NEW");
    case 5:
      return Is(w, "COVER") || Is(w, "FIXED");
    case 6:
      return Is(w, "ROUTED") || Is(w, "SHIELD");
    case 8:
      return Is(w, "NOSHIELD");
    default:
      return false;
  }
}

// ---- shared statement helpers ------------------------------------------------------------

bool FileSeeker::ClosesSection(const std::string& word) {
  for (const SectionNames& s : kEndHandlers) {
    if (Is(word, s.end_word)) return true;
  }
  return false;
}

bool FileSeeker::ReadStatementWords(Tokenizer& reader, std::vector<std::string>& words,
                                    bool fence) {
  words.clear();
  reader.SetEndToken(";");
  reader.SetFence(fence, &ClosesSection);
  std::string word;
  while (reader.NextStatementWord(word)) words.push_back(word);
  if (!reader.FenceMet()) return true;
  // The "END" of a closing "END <section>" was taken as a word.
  if (Is(reader.FenceWord(), "END") && !words.empty()) words.pop_back();
  return false;
}

bool FileSeeker::BadKeyword(const std::string& statement, const std::string& word,
                            bool known) const {
  LogWithLocation(
      kLogError, known ? "Syntax error: missing words after '" + word + "' occurred in " + statement
                       : "Syntax error: unknown keyword '" + word + "' occurred in " + statement);
  return false;
}

bool FileSeeker::BadOrient(const char* statement, const std::string& after,
                           const std::string& found) const {
  LogWithLocation(kLogError,
                  "Syntax error: expected an orientation (N, S, E, W, FN, FS, FE or FW) after '" +
                      after + "', found '" + found + "' occurred in " + statement);
  return false;
}

bool FileSeeker::CheckPlacement(const char* statement, const std::string& keyword,
                                const std::vector<std::string>& w, size_t open) const {
  const size_t n = w.size();
  const bool point = open + 3 < n && Is(w[open], "(") && Is(w[open + 3], ")") &&
                     !IsStrayBracket(w[open + 1]) && !IsStrayBracket(w[open + 2]);
  if (point && open + 4 < n && IsOrientWord(w[open + 4])) return true;
  if (point) {
    return BadOrient(statement, keyword + " ( " + w[open + 1] + " " + w[open + 2] + " )",
                     open + 4 < n ? w[open + 4] : "");
  }
  // An orientation inside the point, or a bracket lost: the words as they
  // stand, up to where the orientation would end.
  std::string found;
  for (size_t k = open; k < n && k < open + 5; ++k) found += (k == open ? "" : " ") + w[k];
  LogWithLocation(kLogError, "Syntax error: expected '( x y ) orient' after '" + keyword +
                                 "', found '" + found + "' occurred in " + statement);
  return false;
}

void FileSeeker::MissingSemicolon(const std::string& statement, const std::string& next) const {
  LogWithLocation(kLogError,
                  "Syntax error: missing ';' before '" + next + "' occurred in " + statement);
}

void FileSeeker::MissingSemicolon(const std::string& statement, const Tokenizer& reader) {
  MissingSemicolon(statement, reader.FenceWord());
  // The ';' the scanner would skip to is the next statement's own: the
  // scanner goes on where that statement begins, so that it is read as
  // itself and nothing is reported for being out of its place.
  ResumeAt(reader.FenceOffset());
}

void FileSeeker::ResumeAt(int64_t offset) {
  // A worker's entry is parsed after the scanner has passed it.
  const WorkerContext* worker = CurrentWorker();
  if (worker == nullptr || worker->seeker != this) resume_offset_ = offset;
}

void FileSeeker::FinishStatement() {
  if (resume_offset_ < 0) {
    SkipStatement();
    return;
  }
  scan_.buffer.SeekForward(resume_offset_);
  resume_offset_ = -1;
}

bool FileSeeker::GuardedCallback(const std::function<bool()>& call) const {
  try {
    return Result(call());
  } catch (const std::invalid_argument&) {
    LogWithLocation(kLogError,
                    "Failed to transform string to number, invalid format of number string");
  } catch (const std::out_of_range&) {
    LogWithLocation(kLogError, "The number string is out of range");
  }
  return false;
}

size_t FileSeeker::ReadProperties(const std::vector<std::string>& w, size_t i, PropertyList& out,
                                  const std::function<bool(const std::string&)>& stop) const {
  const size_t n = w.size();
  while (i + 1 < n) {
    const std::string& name = w[i];
    if ((!name.empty() && name[0] == '+') || (stop && stop(name))) return i;
    std::string value = w[i + 1];
    size_t j = i + 1;
    // A quoted value runs to the word that closes its quote.
    if (QuotedAfter(value, false)) {
      while (j + 1 < n) {
        ++j;
        value += ' ';
        value += w[j];
        if (!QuotedAfter(w[j], true)) break;
      }
    }
    out.emplace_back(name, std::move(value));
    i = j + 1;
  }
  return i;
}

int32_t FileSeeker::CoordOrPrevious(const std::string& word, int32_t previous) const {
  if (!word.empty() && word[0] == '*') return previous;
  return StringToInt(word);
}

}  // namespace parser::def
