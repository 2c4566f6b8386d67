#ifndef ZORU_COMPAT_LEF_LEF_READER_H_
#define ZORU_COMPAT_LEF_LEF_READER_H_

// LefReader: a LEF 5.8 reader that calls back for UNITS, LAYER, VIA,
// NONDEFAULTRULE, MACRO (begin, attributes, end), macro PIN and OBS, and the
// library end. One object holds all state of a read, so separate objects may
// read on separate threads; one object reads one file at a time.
//
// When each callback comes:
// - UNITS at END UNITS; LAYER, top-level VIA and NONDEFAULTRULE at their END
//   (a VIA inside a NONDEFAULTRULE belongs to the rule and has no callback);
// - macro begin at "MACRO name", before anything of the macro; PIN and OBS at
//   their END; the macro callback (SIZE, ORIGIN, CLASS) at the macro's END
//   after its pins and obstructions, then the macro end callback (the name);
// - library end at END LIBRARY. Reading goes on after it: concatenated
//   libraries are read whole.
//
// Relaxed reading: statements that are not modelled are skipped to their ';',
// blocks to their END, whatever the VERSION. An END whose name matches no
// open block is taken as the end of an unknown block (WARNING); a block
// closed by END followed by a statement keyword instead of its name is
// closed (WARNING). The read fails (ERROR with file and line, non-zero
// status) for the end of the text inside a statement or block, a malformed
// number in a modelled statement, or a callback returning non-zero, after
// which no callback is made.

#include <cstdio>
#include <string>
#include <string_view>

#include "compat/lef/lef_api.h"
#include "compat/lef/lef_tokenizer.h"

namespace zoru2::lef {

struct LefCallbacks {
  lefrUnitsCbkFnType units = nullptr;
  lefrLayerCbkFnType layer = nullptr;
  lefrViaCbkFnType via = nullptr;
  lefrNonDefaultCbkFnType non_default = nullptr;
  lefrStringCbkFnType macro_begin = nullptr;
  lefrMacroCbkFnType macro = nullptr;
  lefrPinCbkFnType pin = nullptr;
  lefrObstructionCbkFnType obstruction = nullptr;
  lefrStringCbkFnType macro_end = nullptr;
  lefrVoidCbkFnType library_end = nullptr;
};

class LefReader {
 public:
  LefCallbacks& callbacks() { return callbacks_; }

  // Reads LEF text; file_name is used in messages. 0 on success, else 1.
  int Read(std::string_view text, const std::string& file_name, lefiUserData data);
  // Reads an open file from its current position to its end.
  int ReadFile(FILE* file, const std::string& file_name, lefiUserData data);
  // Reads a gzip file through zlib.
  int ReadGzip(void* gz_handle, const std::string& file_name, lefiUserData data);

  // Resets the callbacks and frees the statement objects.
  void Reset();

  // During a read (from a callback): the line of the last word read, which
  // for a callback made at the END of a statement is the line of that END.
  // 0 outside a read.
  int line() const;

 private:
  struct Stop {};  // ends a read; the message is logged before it is thrown

  // Messages and tokens.
  [[noreturn]] void Fail(const std::string& message);
  void Warn(const std::string& message);
  LefToken NextOrFail(std::string_view context);
  LefToken PeekOrFail(std::string_view context);
  void SkipToSemicolon(std::string_view context);
  void SkipStatement(const LefToken& first, std::string_view context);
  void ExpectSemicolon(std::string_view context);
  double ParseNumber(const LefToken& token, std::string_view context);
  int ParseInt(const LefToken& token, std::string_view context);
  double ReadNumber(std::string_view context);
  int ReadInt(std::string_view context);
  void ReadPoint(double& x, double& y, std::string_view context);
  bool PeekIsNumberOrPoint();

  // Block structure.
  bool CloseNamed(std::string_view name, bool keyword_name, std::string_view context);
  void SkipNamedBlock(std::string_view name, bool keyword_name, std::string_view context);
  void SkipBareEndBlock(std::string_view context);
  void SkipUntilWord(std::string_view word, std::string_view context);

  // Statements.
  void ReadLibrary();
  void ReadUnits();
  void ReadLayer();
  void ReadVia(lefiVia& via, std::string_view name, bool top_level);
  void ReadViaRect(lefiVia& via);
  void ReadViaPolygon(lefiVia& via);
  void ReadNonDefault();
  void ReadNonDefaultLayer(std::string_view name);
  void ReadMacro();
  void ReadPin(std::string_view name);
  void ReadGeometries(lefiGeometries& geometries, std::string_view context);
  void ReadGeometryLayer(lefiGeometries& geometries);
  void ReadGeometryShape(lefiGeometries& geometries, const LefToken& keyword);
  void ReadGeometryVia(lefiGeometries& geometries);
  int ReadMask(std::string_view context);
  void ReadShapeModifiers(int& mask, bool& iterated, std::string_view context);
  void ReadStepPattern(lefiGeomPathIter& step, std::string_view context);

  // Runs a callback when it is set; a non-zero result ends the read.
  template <typename Fn, typename Obj>
  void Call(Fn fn, lefrCallbackType_e type, Obj object) {
    if (fn) CheckCallbackStatus(fn(type, object, data_));
  }
  void CheckCallbackStatus(int status);

  LefCallbacks callbacks_;
  lefiUserData data_ = nullptr;
  std::string file_name_;
  LefTokenizer* tokens_ = nullptr;
  int warnings_ = 0;

  lefiUnits units_;
  lefiLayer layer_;
  lefiVia via_;
  lefiNonDefault non_default_;
  lefiMacro macro_;
  lefiPin pin_;
  lefiObstruction obstruction_;
};

}  // namespace zoru2::lef

#endif  // ZORU_COMPAT_LEF_LEF_READER_H_
