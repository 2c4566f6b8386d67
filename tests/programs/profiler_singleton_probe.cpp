// Opens a step through the engine reached from this program's own copy of the
// inline accessor, then times a nested step with ProfileScope, whose begin and
// end run inside the library. With one engine per process the library's step
// lands inside the program's step; with two engines it would be missing from
// the report and the program's end would find the wrong step.
#include "core/profiler.h"

int main() {
  zoru2::ProfileEngine& engine = zoru2::ProfileEngine::GetInstance();
  engine.ProfBegin("ProgramStep");
  { zoru2::ProfileScope scope("LibraryStep"); }
  engine.ProfEnd();
  engine.Print();
  return 0;
}
