#ifndef ZORU_COMPAT_LEF_LEF_API_H_
#define ZORU_COMPAT_LEF_LEF_API_H_

// The LEF reader interface that the LEF/DEF importer calls: initialise, set
// callbacks, read one file, clear. It is our own reader (LefReader) behind
// the call names of the LEF reader API, inside namespace zoru2::lef, so a
// program may link libzoru beside another LEF library without a clash.
//
// The global calls share one LefReader behind a process-wide recursive mutex:
// calls from several threads are serialised, and a callback may call the
// setters. Use LefReader directly for independent reads on several threads.
//
// Behaviour common to every read:
// - Relax mode is always on: unknown statements and blocks are skipped to
//   their ';' or END (see lef_reader.h); the LEF VERSION is not checked.
// - Messages go to the library log with the file name and line; no log file
//   is written.
// - lefrRead returns 0 on success and non-zero when the file cannot be read,
//   for a gzip error, a malformed number in a statement that the accessors
//   report, the end of the file inside an open block, or a callback that
//   returned non-zero (no callback is made after it).

#include <cstdio>

#include "compat/lef/lef_objects.h"

namespace zoru2::lef {

typedef void* lefiUserData;

enum lefrCallbackType_e {
  lefrUnspecifiedCbkType = 0,
  lefrUnitsCbkType,
  lefrLayerCbkType,
  lefrViaCbkType,
  lefrNonDefaultCbkType,
  lefrMacroBeginCbkType,
  lefrMacroCbkType,
  lefrPinCbkType,
  lefrObstructionCbkType,
  lefrMacroEndCbkType,
  lefrLibraryEndCbkType,
};

typedef int (*lefrUnitsCbkFnType)(lefrCallbackType_e, lefiUnits*, lefiUserData);
typedef int (*lefrLayerCbkFnType)(lefrCallbackType_e, lefiLayer*, lefiUserData);
typedef int (*lefrViaCbkFnType)(lefrCallbackType_e, lefiVia*, lefiUserData);
typedef int (*lefrNonDefaultCbkFnType)(lefrCallbackType_e, lefiNonDefault*, lefiUserData);
typedef int (*lefrStringCbkFnType)(lefrCallbackType_e, const char*, lefiUserData);
typedef int (*lefrMacroCbkFnType)(lefrCallbackType_e, lefiMacro*, lefiUserData);
typedef int (*lefrPinCbkFnType)(lefrCallbackType_e, lefiPin*, lefiUserData);
typedef int (*lefrObstructionCbkFnType)(lefrCallbackType_e, lefiObstruction*, lefiUserData);
typedef int (*lefrVoidCbkFnType)(lefrCallbackType_e, void*, lefiUserData);

// An open gzip-compressed LEF file (decompressed in-process with zlib).
struct LefGzFile;
typedef LefGzFile* lefGZFile;

// Resets the callbacks and all per-file state. Returns 0.
int lefrInit();
// Frees the reader's data and clears the callbacks. Returns 0.
int lefrClear();
// Accepted for the interface; the reader is always relaxed.
void lefrSetRelaxMode();
// From a callback: the line of the file being read at which the reader
// stands (the END of the statement for a callback made there); 0 outside a
// read.
int lefrLineNumber();

// Reads an open file to its end. A handle from lefGZipOpen may be passed here
// cast to FILE* (as the API's own examples do) or through the overload below;
// it is recognised by its address and read through zlib.
int lefrRead(FILE* file, const char* file_name, lefiUserData data);
int lefrRead(lefGZFile file, const char* file_name, lefiUserData data);

// Opens a gzip file for reading (mode "r" or "rb"); null on failure (logged).
lefGZFile lefGZipOpen(const char* gzip_file, const char* mode);
// Closes a handle of lefGZipOpen and frees it; 0 on success, -1 for an
// unknown handle or when zlib reports an error (a stream cut short).
int lefGZipClose(lefGZFile file);

// Callback setters; a null function unsets the callback.
void lefrSetUnitsCbk(lefrUnitsCbkFnType f);
void lefrSetLayerCbk(lefrLayerCbkFnType f);
void lefrSetViaCbk(lefrViaCbkFnType f);
void lefrSetNonDefaultCbk(lefrNonDefaultCbkFnType f);
void lefrSetMacroBeginCbk(lefrStringCbkFnType f);
void lefrSetMacroCbk(lefrMacroCbkFnType f);
void lefrSetPinCbk(lefrPinCbkFnType f);
void lefrSetObstructionCbk(lefrObstructionCbkFnType f);
void lefrSetMacroEndCbk(lefrStringCbkFnType f);
void lefrSetLibraryEndCbk(lefrVoidCbkFnType f);

}  // namespace zoru2::lef

#endif  // ZORU_COMPAT_LEF_LEF_API_H_
