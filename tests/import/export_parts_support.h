// Shared by the parallel-export tests: a few thousand rows split into many parts.
#pragma once

#include "import/CCMultiThreadExport.h"

// Sets the smallest part while it lives.
class MinPartRows {
 public:
  explicit MinPartRows(int rows) { CCMultiThreadExport::SetMinRowsPerPartForTest(rows); }
  ~MinPartRows() { CCMultiThreadExport::SetMinRowsPerPartForTest(0); }
  MinPartRows(const MinPartRows&) = delete;
  MinPartRows& operator=(const MinPartRows&) = delete;
};
