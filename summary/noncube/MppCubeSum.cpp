// The parallel cube sum (non-cube summary method 0): per-worker cells, then their merge.
#include "summary/noncube/MppCubeSum.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>

#include "database/TBaseTable.h"
#include "database/TFilter.h"
#include "database/TRealTable.h"
#include "database/TSetArray.h"
#include "database/TTableCollection.h"
#include "foundation/CQ7Exception.h"
#include "foundation/CSmpEngine.h"
#include "foundation/FailureCode.h"
#include "foundation/mpp_tasks.h"
#include "foundation/zpk_memory.h"
#include "kernels/KernelPool.h"
#include "summary/cube/TSummary.h"
#include "summary/noncube/SummaryResultWriter.h"
#include "values/Numeric.h"
#include "values/PoolParam.h"
#include "values/TDoubleArray.h"
#include "values/TIntArray.h"

namespace {

// Every MIN cell starts at INT_MAX, so any value number a worker records is smaller; after the
// std::min merge in Fold, only cells that no worker reached still hold it.
constexpr int kMinStart = 0x7FFFFFFF;

CubeSumParam* Param(void* p) { return static_cast<CubeSumParam*>(p); }

template <class T>
T* NewFilled(int cells, T value) {
  // At least one element is allocated, so a cube of zero cells still gets a block; std::fill then
  // writes nothing.
  T* p = static_cast<T*>(zpk_malloc(sizeof(T) * static_cast<size_t>(std::max(cells, 1))));
  std::fill(p, p + cells, value);
  return p;
}

// V: the measure list's element type (the per-row loop then has no type switch).
template <class V>
int AccumulateAs(CubeSumParam* p) {
  // Each worker fills only its own arrays (slot t), so the rows start .. end - 1 are summed
  // without any locking; Fold merges the slots afterwards.
  CubePass& c = *p->pass;
  const int t = p->worker;
  c.Allocate(t);
  int* count = c.counts[t];
  int* max = c.maxes[t];
  int* min = c.mins[t];
  void* sums = c.sums[t];
  const int* measure = c.measureVno;
  for (int i = p->start; i < p->end; ++i) {
    const int row = c.rows[i];
    int cell = 0;
    // The cell is the sum of each dimension's mapped value number times its stride: mapped numbers
    // 2 and 3 with strides 4 and 1 give cell 2*4 + 3*1 = 11.
    for (int d = 0; d < c.dims; ++d) cell += c.maps[d][c.dimVno[d][row]] * c.strides[d];
    if (count) ++count[cell];  // NULL measure values included
    // Without a measure, only COUNT is gathered.
    if (measure == nullptr) continue;
    AddToCubeCell<V>(max, min, sums, c.measureValues, cell, measure[row]);
  }
  return 0;
}

int Accumulate(CubeSumParam* p) {
  return ByMeasureType(p->pass->measureType, [p](auto v) { return AccumulateAs<decltype(v)>(p); });
}

// Each fold worker owns the disjoint cell range start .. end - 1 and merges slots 1 .. arrays - 1
// into slot 0 over it, so no two workers write the same cell; a kind missing from either slot is
// skipped.
int Fold(CubeSumParam* p) {
  CubePass& c = *p->pass;
  const int from = p->start;
  const int to = p->end;
  for (int t = 1; t < c.arrays; ++t) {
    if (c.counts[0] && c.counts[t]) {
      for (int k = from; k < to; ++k) c.counts[0][k] += c.counts[t][k];
    }
    if (c.maxes[0] && c.maxes[t]) {
      for (int k = from; k < to; ++k) c.maxes[0][k] = std::max(c.maxes[0][k], c.maxes[t][k]);
    }
    if (c.mins[0] && c.mins[t]) {
      for (int k = from; k < to; ++k) c.mins[0][k] = std::min(c.mins[0][k], c.mins[t][k]);
    }
    if (c.sums[0] && c.sums[t]) {
      if (c.decimalSum) {
        auto* into = static_cast<Numeric*>(c.sums[0]);
        const auto* from_t = static_cast<const Numeric*>(c.sums[t]);
        // NumericAdd writes into its own first operand here, so the running decimal sum grows cell
        // by cell.
        for (int k = from; k < to; ++k) q7num::NumericAdd(&into[k], &from_t[k], &into[k]);
      } else {
        auto* into = static_cast<double*>(c.sums[0]);
        const auto* from_t = static_cast<const double*>(c.sums[t]);
        for (int k = from; k < to; ++k) into[k] += from_t[k];
      }
    }
  }
  // A cell that still holds the start value saw no value, and its MIN becomes 0.
  if (c.mins[0]) {
    for (int k = from; k < to; ++k) {
      if (c.mins[0][k] == kMinStart) c.mins[0][k] = 0;
    }
  }
  // The tally is the number of cells in this range whose merged COUNT is not 0; FoldCubeArrays
  // adds the tallies of all workers.
  p->tally = 0;
  if (c.counts[0]) {
    for (int k = from; k < to; ++k) p->tally += c.counts[0][k] != 0 ? 1 : 0;
  }
  return 0;
}

TTableCollection* Collection() {
  TTableCollection* db = CSmpEngine::Instance()->Database();
  if (db == nullptr) throw CQ7Exception(Q7_ERROR_NO_SUCH_TABLE);
  return db;
}

}  // namespace

// ---- CubePass ----

CubePass::CubePass(int workers)
    : counts(static_cast<size_t>(workers), nullptr),
      maxes(static_cast<size_t>(workers), nullptr),
      mins(static_cast<size_t>(workers), nullptr),
      sums(static_cast<size_t>(workers), nullptr) {}

// Frees every slot's four arrays, including slot 0's unless TakeResults has already moved them out
// and left nulls.
CubePass::~CubePass() {
  for (size_t t = 0; t < counts.size(); ++t) {
    zpk_free(counts[t]);
    zpk_free(maxes[t]);
    zpk_free(mins[t]);
    zpk_free(sums[t]);
  }
}

// Only the kinds whose flags are set get an array; a DECIMAL sum starts each cell at a Numeric
// zero, and any other sum starts at 0.0.
void CubePass::Allocate(int t) {
  if (count) counts[t] = NewFilled(cells, 0);
  if (max) maxes[t] = NewFilled(cells, 0);
  if (min) mins[t] = NewFilled(cells, kMinStart);
  if (sum && decimalSum) {
    Numeric zero;
    q7num::NumericSetZero(&zero);
    sums[t] = NewFilled(cells, zero);
  } else if (sum) {
    sums[t] = NewFilled(cells, 0.0);
  }
}

// Moves slot 0's merged arrays to the caller and leaves nulls, so the destructor no longer frees
// them.
void CubePass::TakeResults(int** count_out, int** max_out, int** min_out, void** sum_out) {
  *count_out = std::exchange(counts[0], nullptr);
  *max_out = std::exchange(maxes[0], nullptr);
  *min_out = std::exchange(mins[0], nullptr);
  *sum_out = std::exchange(sums[0], nullptr);
}

// Each worker takes n / workers items and the last one also takes the remainder: with n 10 and 3
// workers the ranges are 0..2, 3..5 and 6..9. With n below workers, every worker except the last
// gets an empty range.
void CubeRange(int n, int workers, int t, int* start, int* end) {
  const int chunk = n / workers;
  *start = t * chunk;
  *end = t == workers - 1 ? n : (t + 1) * chunk;
}

// Each worker t reads its own pool parameter, so all parameters are filled before the task is run.
void RunCubeWorkers(CubePass* pass, int n, int workers, int task) {
  for (int t = 0; t < workers; ++t) {
    CubeSumParam* p = PoolParam<CubeSumParam>(t);
    p->pass = pass;
    p->worker = t;
    CubeRange(n, workers, t, &p->start, &p->end);
  }
  RunKernelTask(workers, task);
}

int CubeSumEntry(int n_dims, const int* dim_ids, int n_measures, const int* measure_ids, const int* masks,
                 const std::function<int(_TDimensionDef* dims)>& sum) {
  try {
    // The unsigned cast rejects a negative n_dims as well as one above kMaxDims.
    if (static_cast<unsigned>(n_dims) > static_cast<unsigned>(TSummary::kMaxDims))
      return Q7_ERROR_OUT_OF_RANGE;
    if ((n_dims > 0 && dim_ids == nullptr) || n_measures < 0 ||
        (n_measures > 0 && (measure_ids == nullptr || masks == nullptr))) {
      return Q7_ERROR_INVALID_PARAMETER;
    }
    // The definitions are zero-initialised, so every field except column_id starts empty.
    _TDimensionDef defs[TSummary::kMaxDims] = {};
    for (int d = 0; d < n_dims; ++d) defs[d].column_id = dim_ids[d];
    return sum(defs);
  } catch (const CQ7Exception& e) {
    // An exception that carries a code that is not negative is reported as Q7_ERROR_UNKNOWN.
    return e.ErrorCode() < 0 ? e.ErrorCode() : static_cast<int>(Q7_ERROR_UNKNOWN);
  } catch (...) {
    return CurrentFailureCode();
  }
}

int FoldCubeArrays(CubePass* pass, int workers) {
  // The fold uses at most one worker per accumulation slot and at least one. Fold itself walks all
  // `arrays` slots, so every slot is merged whatever the fold count is.
  const int fold = std::max(1, std::min(workers, KernelThreads(pass->cells)));
  for (int t = 0; t < fold; ++t) {
    CubeSumParam* p = PoolParam<CubeSumParam>(t);
    p->pass = pass;
    p->worker = t;
    p->tally = 0;
    CubeRange(pass->cells, fold, t, &p->start, &p->end);
  }
  RunKernelTask(fold, kMppTaskCubesumMeasureStep2);
  int occurring = 0;
  // The total is the number of cells with a nonzero COUNT; it is 0 when no COUNT array was made.
  for (int t = 0; t < fold; ++t) occurring += PoolParam<CubeSumParam>(t)->tally;
  return occurring;
}

int mpp_cubesum_measure_step1(void* param) {
  return TaskFrame([&] { return Accumulate(Param(param)); });
}

int mpp_cubesum_measure_step2(void* param) {
  return TaskFrame([&] { return Fold(Param(param)); });
}

// ---- TSummary: the measure-list form ----

TSummary::TSummary() = default;

void TSummary::OpenMeasureList(int table_id, int set_id, int dim_count, const int* measure_ids,
                               int measure_count) {
  TBaseTable* table = Collection()->GetTable(table_id);
  if (table == nullptr) throw CQ7Exception(Q7_ERROR_NO_SUCH_TABLE);
  // A negative set_id selects the table's current set.
  if (set_id < 0) set_id = table->GetCurrentSetID();
  TSetArray* set = table->GetSet(set_id);
  if (set == nullptr) throw CQ7Exception(Q7_ERROR_NO_SUCH_SET);
  if (measure_count < 0 || (measure_count > 0 && measure_ids == nullptr)) {
    throw CQ7Exception(Q7_ERROR_INVALID_PARAMETER);
  }
  for (int i = 0; i < measure_count; ++i) {
    TFilter* f = table->GetFilter(measure_ids[i]);
    if (f == nullptr) throw CQ7Exception(Q7_ERROR_NO_SUCH_FILTER);
    // Each measure needs both its value list and its per-row value numbers, because the cube reads
    // both.
    if (f->VL == nullptr || f->PV == nullptr) throw CQ7Exception(Q7_ERROR_INVALID_PARAMETER);
    measures_.push_back(f);
  }
  // The unsigned cast also rejects a negative dim_count.
  if (static_cast<unsigned>(dim_count) > static_cast<unsigned>(kMaxDims)) {
    throw CQ7Exception(Q7_ERROR_INVALID_PARAMETER);
  }
  // The sums index the cube by value numbers read straight from the columns.
  if (table->GetTableKind() != 0) throw CQ7Exception(Q7_ERROR_INVALID_TABLE_TYPE);
  // The members are set only after every check has passed, so a throw leaves them untouched.
  table_ = table;
  table_id_ = table_id;
  set_id_ = set_id;
  set_ = set;
  dim_count_ = dim_count;
}

TSummary::TSummary(int table_id, int set_id, int dim_count, _TDimensionDef* dims, const int* measure_ids,
                   int measure_count) {
  OpenMeasureList(table_id, set_id, dim_count, measure_ids, measure_count);
  if (dim_count > 0 && dims == nullptr) throw CQ7Exception(Q7_ERROR_INVALID_PARAMETER);
  for (int d = 0; d < dim_count; ++d) {
    if (table_->GetFilter(dims[d].column_id) == nullptr) throw CQ7Exception(Q7_ERROR_NO_SUCH_FILTER);
    if (dims[d].category_map != nullptr) break;
  }
  // Pending values carry negative numbers in the rows: fold them in before any row is read.
  static_cast<TRealTable*>(table_)->CheckMergeFilterTVL(true);
  // running starts at 1, and SetUpDimension updates it from the last dimension down to the first;
  // its final value is the cube's cell count.
  int running = 1;
  for (int d = dim_count - 1; d >= 0; --d) SetUpDimension(d, dims[d], &running);
  cell_count_ = running;
}

void TSummary::SetCurrentMeasure(int i) {
  measure_filter_ = measures_[static_cast<size_t>(i)];
  measure_id_ = measure_filter_->FFilterID;
  measure_type_ = measure_filter_->VL->GetDataType();
  // The extended type differs from the data type only for a DOUBLE list, which takes the list's
  // extend type.
  measure_ext_type_ = measure_type_;
  if (measure_type_ == Q7_TYPE_DOUBLE) {
    measure_ext_type_ = static_cast<TDoubleArray*>(measure_filter_->VL)->GetExtendType();
  }
}

void TSummary::MppSumMeasureReal(int count, int max, int min, int sum) {
  const int n = set_->FArraySize;
  // The worker count follows the number of rows in the set, and is at least 1.
  const int workers = std::max(1, KernelThreads(n));
  CubePass pass(workers);
  pass.cells = cell_count_;
  pass.count = count;
  // With no current measure, MAX, MIN and SUM are switched off and only COUNT can be made.
  pass.max = measure_filter_ != nullptr ? max : 0;
  pass.min = measure_filter_ != nullptr ? min : 0;
  pass.sum = measure_filter_ != nullptr ? sum : 0;
  pass.decimalSum = measure_type_ == Q7_TYPE_DECIMAL ? 1 : 0;
  pass.rows = set_->PIntAr();
  pass.dims = dim_count_;
  for (int d = 0; d < dim_count_; ++d) {
    pass.maps[d] = dims_[d].map.data();
    pass.dimVno[d] = dims_[d].filter->PV->PIntAr();
    pass.strides[d] = dims_[d].stride;
  }
  if (measure_filter_ != nullptr) {
    pass.measureVno = measure_filter_->PV->PIntAr();
    pass.measureValues = measure_filter_->VL->FData;
    pass.measureType = measure_type_;
  }
  RunCubeWorkers(&pass, n, workers, kMppTaskCubesumMeasureStep1);
  // Fold reads `arrays` to learn how many slots to merge, so it is set before the fold runs.
  pass.arrays = workers;
  FoldCubeArrays(&pass, workers);
  KeepPassResults(&pass);
}

void TSummary::KeepPassResults(CubePass* pass) {
  int* c = nullptr;
  int* mx = nullptr;
  int* mn = nullptr;
  void* s = nullptr;
  pass->TakeResults(&c, &mx, &mn, &s);
  // COUNT is replaced only when this pass produced one, so the first measure's COUNT stays in
  // place through the later passes, which run with count 0.
  if (c != nullptr) count_.Reset(c);
  max_.Reset(mx);
  min_.Reset(mn);
  // The sum goes into dsum_ for a DECIMAL measure and into sum_ for any other measure.
  if (pass->decimalSum) {
    dsum_.Reset(static_cast<Numeric*>(s));
  } else {
    sum_.Reset(static_cast<double*>(s));
  }
}

// COUNT is kept, because later measures reuse the one taken with the first measure.
void TSummary::DropMeasureResults() {
  max_.Reset();
  min_.Reset();
  sum_.Reset();
  dsum_.Reset();
}

int TSummary::MppSummaryExec(const int* masks) {
  return SettledOutput([&] {
    // With no measures, one count-only pass produces a table holding only COUNT.
    if (measures_.empty()) {
      measure_filter_ = nullptr;
      MppSumMeasureReal(1, 0, 0, 0);
      int rows = 0;
      const int id = Sum2Table(&rows);
      if (id < 0) throw FailureOfCode(id);
      const int code = AppendSum2Table(id, rows, 1, 0, 0, 0, 0);
      if (code < 0) throw FailureOfCode(code);
      return id;
    }
    int rows = 0;
    int id = 0;
    for (size_t i = 0; i < measures_.size(); ++i) {
      SetCurrentMeasure(static_cast<int>(i));
      const CubeMeasureFlags f = SplitCubeMask(masks[i], measure_type_);
      // COUNT is taken once, with the first measure, and serves every measure.
      MppSumMeasureReal(i == 0 ? 1 : 0, f.max, f.min, f.NeedsSum());
      if (i == 0) {
        // The output table is created once, from the first measure's pass, and each measure's
        // columns are then appended to it.
        id = Sum2Table(&rows);
        if (id < 0) throw FailureOfCode(id);
      }
      const int code = AppendSum2Table(id, rows, f.count, f.max, f.min, f.sum, f.average);
      if (code < 0) throw FailureOfCode(code);
      // The measure results are dropped after each append, so the next measure's pass starts from
      // empty arrays.
      DropMeasureResults();
    }
    return id;
  });
}

int MppCubeSum(int table_id, int set_id, int n_dims, const int* dim_ids, int n_measures,
               const int* measure_ids, const int* masks, const int* /*unused*/) {
  // Building and running the summary inside CubeSumEntry turns anything they throw into a return
  // code.
  return CubeSumEntry(n_dims, dim_ids, n_measures, measure_ids, masks, [&](_TDimensionDef* defs) {
    auto summary = std::make_unique<TSummary>(table_id, set_id, n_dims, defs, measure_ids, n_measures);
    return summary->MppSummaryExec(masks);
  });
}
