/*
 * Offers a C-style LEF reading interface over one shared LefReader, guarded by a recursive mutex.
 * lefrInit and lefrClear reset that reader, and the generated setters store callbacks in it.
 * lefrRead parses with it, and any exception is logged and turned into a return of 1. Gzip handles
 * are heap objects that lefGZipOpen records in a set under a separate mutex. lefrRead uses that
 * set to route a registered handle to the gzip overload, and lefGZipClose removes the handle from
 * it and frees it.
 */
#include "compat/lef/lef_api.h"

#include <zlib.h>

#include <exception>
#include <mutex>
#include <string>
#include <unordered_set>

#include "compat/lef/lef_reader.h"
#include "core/log.h"

namespace zoru2::lef {

// The gzip handle behind lefGZFile.
struct LefGzFile {
  gzFile gz = nullptr;
};

namespace {

// One reader for the global calls. Recursive, so that a callback running
// inside lefrRead may set callbacks.
std::recursive_mutex& ApiMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

LefReader& ApiReader() {
  static LefReader reader;
  return reader;
}

// Open gzip handles, so that lefrRead(FILE*) can tell a handle of
// lefGZipOpen (passed cast to FILE*) from a stdio stream without touching it.
std::mutex& GzMutex() {
  static std::mutex mutex;
  return mutex;
}
std::unordered_set<const void*>& GzHandles() {
  static std::unordered_set<const void*> handles;
  return handles;
}

bool IsGzHandle(const void* p) {
  std::lock_guard<std::mutex> lock(GzMutex());
  return GzHandles().count(p) != 0;
}

std::string NameOf(const char* file_name) { return file_name ? file_name : ""; }

}  // namespace

int lefrInit() {
  std::lock_guard<std::recursive_mutex> lock(ApiMutex());
  ApiReader().Reset();
  return 0;
}

int lefrClear() {
  std::lock_guard<std::recursive_mutex> lock(ApiMutex());
  ApiReader().Reset();
  return 0;
}

// Accepted and ignored; the reader's behaviour does not change.
void lefrSetRelaxMode() {}

int lefrLineNumber() {
  std::lock_guard<std::recursive_mutex> lock(ApiMutex());
  return ApiReader().line();
}

int lefrRead(FILE* file, const char* file_name, lefiUserData data) {
  // A gzip handle cast to FILE* is only looked up by address, never used as a stdio stream. The
  // check runs before ApiMutex is taken because the gzip overload takes it itself.
  if (file && IsGzHandle(file)) return lefrRead(reinterpret_cast<lefGZFile>(file), file_name, data);
  std::lock_guard<std::recursive_mutex> lock(ApiMutex());
  try {
    return ApiReader().ReadFile(file, NameOf(file_name), data);
  } catch (const std::exception& e) {
    LogError("LEF file ", NameOf(file_name), ": ", e.what());
  } catch (...) {
    LogError("LEF file ", NameOf(file_name), ": unknown failure");
  }
  // Reached only after an exception has been logged; a normal read returns whatever ReadFile
  // returns.
  return 1;
}

int lefrRead(lefGZFile file, const char* file_name, lefiUserData data) {
  // Rejects null, unknown and already closed handles, so file->gz is read only from a registered
  // handle.
  if (!file || !IsGzHandle(file)) {
    LogError("LEF file ", NameOf(file_name), ": not an open gzip handle");
    return 1;
  }
  std::lock_guard<std::recursive_mutex> lock(ApiMutex());
  try {
    return ApiReader().ReadGzip(file->gz, NameOf(file_name), data);
  } catch (const std::exception& e) {
    LogError("LEF file ", NameOf(file_name), ": ", e.what());
  } catch (...) {
    LogError("LEF file ", NameOf(file_name), ": unknown failure");
  }
  return 1;
}

lefGZFile lefGZipOpen(const char* gzip_file, const char* mode) {
  // Only "r" and "rb" pass, and either way the file is opened as "rb".
  if (!gzip_file || !mode || (std::string(mode) != "r" && std::string(mode) != "rb")) {
    LogError("LEF gzip file ", NameOf(gzip_file), ": only reading is supported");
    return nullptr;
  }
  gzFile gz = gzopen(gzip_file, "rb");
  if (!gz) {
    LogError("LEF gzip file ", gzip_file, ": cannot be opened");
    return nullptr;
  }
  try {
    auto* handle = new LefGzFile{gz};
    std::lock_guard<std::mutex> lock(GzMutex());
    GzHandles().insert(handle);
    return handle;
  } catch (const std::exception& e) {
    // The gzip stream opened above is closed before returning null.
    gzclose(gz);
    LogError("LEF gzip file ", gzip_file, ": ", e.what());
    return nullptr;
  }
}

int lefGZipClose(lefGZFile file) {
  {
    std::lock_guard<std::mutex> lock(GzMutex());
    // The handle is unregistered before gzclose, so closing it a second time finds nothing and
    // returns -1 instead of freeing it twice.
    if (!file || GzHandles().erase(file) == 0) return -1;
  }
  // 0 only when gzclose reports Z_OK; the handle is freed in both cases.
  const int status = gzclose(file->gz) == Z_OK ? 0 : -1;
  delete file;
  return status;
}

// Each generated setter stores one callback in the shared reader under ApiMutex. Because that
// mutex is recursive, a callback running inside lefrRead can call a setter without deadlocking.
#define ZORU_LEF_SETTER(setter, field, type)                \
  void setter(type f) {                                     \
    std::lock_guard<std::recursive_mutex> lock(ApiMutex()); \
    ApiReader().callbacks().field = f;                      \
  }

ZORU_LEF_SETTER(lefrSetUnitsCbk, units, lefrUnitsCbkFnType)
ZORU_LEF_SETTER(lefrSetLayerCbk, layer, lefrLayerCbkFnType)
ZORU_LEF_SETTER(lefrSetViaCbk, via, lefrViaCbkFnType)
ZORU_LEF_SETTER(lefrSetNonDefaultCbk, non_default, lefrNonDefaultCbkFnType)
ZORU_LEF_SETTER(lefrSetMacroBeginCbk, macro_begin, lefrStringCbkFnType)
ZORU_LEF_SETTER(lefrSetMacroCbk, macro, lefrMacroCbkFnType)
ZORU_LEF_SETTER(lefrSetPinCbk, pin, lefrPinCbkFnType)
ZORU_LEF_SETTER(lefrSetObstructionCbk, obstruction, lefrObstructionCbkFnType)
ZORU_LEF_SETTER(lefrSetMacroEndCbk, macro_end, lefrStringCbkFnType)
ZORU_LEF_SETTER(lefrSetLibraryEndCbk, library_end, lefrVoidCbkFnType)

#undef ZORU_LEF_SETTER

}  // namespace zoru2::lef
