// The report code lives in the layoutstat program, not in the library; the
// tests compile it in to check the report byte for byte on hand-built layouts.
#include "tools/layoutstat/layout_report.cpp"  // NOLINT(build/include)
