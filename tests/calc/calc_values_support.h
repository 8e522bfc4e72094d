// The NULLs and decimals of the calculator tests, shared by the four-operation and the integrated
// calculator's supports.
#pragma once

#include <climits>
#include <cmath>
#include <cstdint>

#include "values/Numeric.h"

namespace calcvalues {

constexpr int32_t kIntNull = INT32_MIN;
constexpr double kDblNull = -HUGE_VAL;

inline Numeric Units(int64_t v) { return Numeric{static_cast<uint64_t>(v), v < 0 ? -1 : 0}; }
inline Numeric DecNull() { return Numeric{0, INT64_MIN}; }

}  // namespace calcvalues
