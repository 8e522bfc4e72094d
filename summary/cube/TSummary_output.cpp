// A cube summary written into a new real table or appended to one.
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "database/TBaseTable.h"
#include "database/TFilter.h"
#include "database/TRealTable.h"
#include "database/TTableCollection.h"
#include "database/TableRestore.h"
#include "foundation/CQ7Exception.h"
#include "foundation/CSmpEngine.h"
#include "foundation/ErrorRing.h"
#include "foundation/ZpkAllocator.h"
#include "summary/SummaryOutput.h"
#include "summary/cube/TSummary.h"
#include "values/CCompiler.h"
#include "values/Numeric.h"
#include "values/TIntArray.h"
#include "values/TNumericArray.h"
#include "values/TStrArray.h"
#include "values/ZpkBlock.h"

namespace {

// Log names passed to PutErrorLog, one for each of the two output entry points.
constexpr char kIntoLog[] = "SummaryIntoRealTable";
constexpr char kAppendLog[] = "AppendSummaryToRealTable";
// Every column added below, by both AddFilter and AddFilter2, is given this same position.
constexpr int kAppendPosition = 1024;

// A code that a builder below returned and recorded already: it ends the output without a
// further entry.
class ReturnedCode : public CQ7Exception {
 public:
  explicit ReturnedCode(int code) : CQ7Exception(code) {}
};

// Turns a negative builder result into a ReturnedCode, so UndoneOnFailure undoes the output
// without logging the code a second time; a zero or positive result passes through unchanged.
int Check(int result) {
  if (result < 0) throw ReturnedCode(result);
  return result;
}

// With no database in the engine this throws NO_SUCH_TABLE, which UndoneOnFailure logs under the
// caller's log name.
TTableCollection* Collection() {
  TTableCollection* db = CSmpEngine::Instance()->Database();
  if (db == nullptr) throw CQ7Exception(Q7_ERROR_NO_SUCH_TABLE);
  return db;
}

// Runs the building of an output; a failure runs `undo` first. A CQ7Exception comes back as its
// code, recorded under log_name unless a builder returned and recorded it already; anything else
// is rethrown.
template <class Build, class Undo>
int UndoneOnFailure(const char* log_name, Build&& build, Undo&& undo) {
  // ReturnedCode derives from CQ7Exception, so its handler must come first; in the other order a
  // code that was already recorded would be logged again.
  try {
    return build();
  } catch (const ReturnedCode& e) {
    undo();
    return e.ErrorCode();
  } catch (const CQ7Exception& e) {
    // The failure is logged before the undo runs, so the entry records the state the failure was
    // found in.
    PutErrorLog(log_name, e.ErrorCode(), e.Message());
    undo();
    return e.ErrorCode();
  } catch (...) {
    // Exceptions from outside the engine still get the undo before they propagate to the caller.
    undo();
    throw;
  }
}

// Counts the decimal digits of n, for example 1234 gives 4; any n below 10, zero and negatives
// included, gives 1.
int DecimalDigits(int n) {
  int digits = 1;
  while (n >= 10) {
    n /= 10;
    ++digits;
  }
  return digits;
}

// Appends one measure column of `rows` values of `type`; returns its ID.
int AddMeasureColumn(TRealTable* out, const char* seed, int type, int rows, const void* data,
                     std::vector<int>* added) {
  char name[TBaseTable::kNameSize];
  char seed_copy[TBaseTable::kNameSize];
  // snprintf truncates the seed so that it fits a name buffer, terminator included.
  std::snprintf(seed_copy, sizeof seed_copy, "%s", seed);
  Check(out->GenFilterName(seed_copy, name));
  // The column ID goes into `added` only after AddFilter2 succeeds, so the undo list holds only
  // columns that really exist.
  const int id = Check(out->AddFilter2(kAppendPosition, name, type, rows, ValueTypeWidth(type), data, 0, -1));
  added->push_back(id);
  return id;
}

// Gives a new decimal column the measure's decimal info; a column that is missing or not decimal
// is an inner-engine error.
void SetDecimalInfoOf(TRealTable* out, int column_id, const NumericInfo& info) {
  TFilter* filter = out->GetFilter(column_id);
  if (filter == nullptr || filter->VL == nullptr || filter->VL->GetDataType() != Q7_TYPE_DECIMAL) {
    throw CQ7Exception(Q7_ERROR_INNER_ENGINE, "Error (Inner Engine)");
  }
  static_cast<TNumericArray*>(filter->VL)->SetDecimalInfo(&info);
}

}  // namespace

// With skip off, every cell is a row. With skip on, only cells with a nonzero count are rows. If
// no cell is empty, skip is cleared so that later loops take the plain path. Example: 8 cells with
// 3 empty give 5 rows and skip stays on; 8 cells with none empty give 8 rows and skip becomes
// false.
int TSummary::OutputRowCount(bool* skip) const {
  if (!count_) throw CQ7Exception(Q7_ERROR_INVALID_OUTPUT_PARAMETER);
  if (!*skip) return cell_count_;
  int rows = 0;
  for (int c = 0; c < cell_count_; ++c) {
    if (count_[c] != 0) ++rows;
  }
  if (rows == cell_count_) *skip = false;
  return rows;
}

// Creates a real table with one row per output cell, named from "XTBL_" plus the source table's
// name. It adds one column per dimension, then the measure columns through
// AppendSummaryToRealTable. It returns the new table's ID or a negative code, and drops the table
// again on any failure.
int TSummary::SummaryIntoRealTable(int bits, int skip_empty) {
  int new_id = 0;
  // The table is the output's only while it is being built: a failure takes it away again.
  auto drop_new_table = [&new_id] {
    // Resetting new_id to 0 makes a second call do nothing; the lambda runs both on an appended
    // failure and as the undo.
    if (new_id <= 0) return;
    TTableCollection* db = CSmpEngine::Instance()->Database();
    if (db != nullptr) table_restore::DropNewTable(db, new_id);
    new_id = 0;
  };
  return UndoneOnFailure(
      kIntoLog,
      [&] {
        TTableCollection* db = Collection();
        bool skip = skip_empty != 0;
        const int rows = OutputRowCount(&skip);
        std::string seed = "XTBL_";
        seed += table_->FTableName;
        char name[TBaseTable::kNameSize];
        const int named = db->GenTableName(seed.c_str(), name);
        // Neither this failure nor the next leaves anything to undo, because new_id is still 0.
        if (named < 0) return named;
        const int id = db->AddRealTable(name, rows);
        if (id < 0) return id;
        // new_id is set only once AddRealTable succeeds, so the undo drops only a table this call
        // created.
        new_id = id;
        TBaseTable* made = db->GetTable(id);
        if (made == nullptr || made->GetType() != TBaseTable::kTypeReal) {
          throw CQ7Exception(Q7_ERROR_INNER_ENGINE, "Error (Inner Engine)");
        }
        auto* out = static_cast<TRealTable*>(made);
        for (int d = 0; d < dim_count_; ++d) AddDimensionColumn(out, d, rows, skip);
        // skip may have been cleared by OutputRowCount, and AppendSummaryToRealTable recomputes
        // the rows with it, so both row counts agree. That call logs its own failures, so its code
        // is returned here after dropping the table, rather than thrown.
        const int appended = AppendSummaryToRealTable(id, bits, skip ? 1 : 0);
        if (appended < 0) {
          drop_new_table();
          return appended;
        }
        return id;
      },
      drop_new_table);
}

// Builds one dimension column: a category number for each output row, plus a value list. The list
// is a copy of the source list for an identity dimension. For a mapped dimension it is a list of
// generated "number:name" texts.
void TSummary::AddDimensionColumn(TRealTable* out, int d, int rows, bool skip) {
  const Dimension& dim = dims_[d];
  const int categories = dim.def.category_count;
  // A mapped dimension's list has the empty text first, so its categories count from 1.
  const int offset = dim.identity ? 0 : 1;

  // Slot 0 is left unused: rows are written to indexes 1 to rows.
  auto numbers = std::make_unique<TIntArray>(rows + 1, 1);
  int* pv = numbers->PIntAr();
  int filled = 0;
  // The loop stops once filled passes rows, so an extra cell is detected without writing past the
  // array; the check below then throws on any mismatch.
  for (int c = 0; c < cell_count_ && filled <= rows; ++c) {
    if (skip && count_[c] == 0) continue;
    ++filled;
    // Example: stride 4, 3 categories and cell 9 give 9/4 = 2 and 2 % 3 = 2, stored as 3 for a
    // mapped dimension.
    if (filled <= rows) pv[filled] = (c / dim.stride) % categories + offset;
  }
  if (filled != rows) throw CQ7Exception(Q7_ERROR_INNER_ENGINE, "Error (Inner Engine)");

  std::unique_ptr<TBaseArray> list;
  if (dim.identity) {
    list.reset(dim.filter->VL->CopyArray());
  } else {
    // Category numbers right-aligned to one width keep the texts in category order, as a value
    // list must be.
    char format[16];
    // Example: 98 categories give DecimalDigits(100) = 3 and the format "%3d:%s", so category 5
    // reads "  5:" followed by its name; k is printed from 0.
    std::snprintf(format, sizeof format, "%%%dd:%%s", DecimalDigits(categories + 2));
    // Entry 0 stays an empty string: it is the empty text that a mapped list has first.
    ZpkVector<std::string> texts(static_cast<size_t>(categories) + 1);  // a text a category
    for (int k = 0; k < categories; ++k) {
      char* name = nullptr;
      if (dim.def.category_names != nullptr) {
        name = dim.def.category_names[k];
      } else {
        // The callback is asked for each name when no name array is given. Only an
        // INVALID_PARAMETER answer fails; with any other answer the returned name is used, and a
        // null name becomes the empty text.
        const int answer =
            dim.def.name_callback(handle_, out->FTableID, d, dim.def.column_id, categories, k, &name);
        if (answer == Q7_ERROR_INVALID_PARAMETER) {
          throw CQ7Exception(Q7_ERROR_INVALID_PARAMETER, "Invalid Parameter : CallBackRet");
        }
      }
      const char* text = name != nullptr ? name : "";
      // The first snprintf only measures the text. The string is then sized for the terminator,
      // written, and trimmed back to the text's length.
      const int size = std::snprintf(nullptr, 0, format, k, text);
      std::string& entry = texts[static_cast<size_t>(k) + 1];
      entry.resize(static_cast<size_t>(size) + 1);
      std::snprintf(entry.data(), entry.size(), format, k, text);
      entry.resize(static_cast<size_t>(size));
    }
    const size_t n = texts.size();
    ZpkBlock<char*> pointers(n);
    if (!pointers) throw CQ7Exception::OutOfMemory();
    // Each pointer addresses a string held in `texts`, entry 0 included.
    for (size_t k = 0; k < n; ++k) pointers[k] = texts[k].data();
    list = std::make_unique<TStrArray>(static_cast<int>(n), pointers.get());
    pointers.Release();  // the list has taken the block over as its offsets
  }

  char seed[TFilter::kNameSize];
  // The new column's name is derived from the source dimension column's name.
  std::snprintf(seed, sizeof seed, "%s", dim.filter->FFilterName);
  char name[TFilter::kNameSize];
  Check(out->GenFilterName(seed, name));
  // Both arrays are released from their unique_ptrs only after AddFilter succeeds; if Check
  // throws, the unique_ptrs still free them.
  Check(out->AddFilter(kAppendPosition, name, numbers.get(), list.get(), false, 0, -1));
  numbers.release();
  list.release();
}

// Appends the measure columns to an existing table and returns 0 or a negative code. Any failure
// drops every column this call added.
int TSummary::AppendSummaryToRealTable(int table_id, int bits, int skip_empty) {
  TTableCollection* db = CSmpEngine::Instance()->Database();
  TBaseTable* table = db != nullptr ? db->GetTable(table_id) : nullptr;
  if (table == nullptr) {
    // A missing table is logged with the UNKNOWN code, but NO_SUCH_TABLE is what comes back.
    PutErrorLog(kAppendLog, Q7_ERROR_UNKNOWN, getString("No Such Table: %d ", table_id));
    return Q7_ERROR_NO_SUCH_TABLE;
  }
  // Columns are added only where a table may take them: a real table of this process that no join
  // or value-list sharer depends on.
  if (table->GetType() != TBaseTable::kTypeReal) return Q7_ERROR_NOT_REAL_TABLE;
  if (table->FShmImage != 0 || table->isQ7TShared()) return Q7_ERROR_SHARED_READ_ONLY;
  if (db->IsReferred(table_id)) return Q7_ERROR_NOT_EDITABLE;
  auto* out = static_cast<TRealTable*>(table);

  std::vector<int> added;
  auto drop_added = [out, &added] {
    // Columns are dropped newest first, the reverse of the order they were added in.
    for (auto it = added.rbegin(); it != added.rend(); ++it) out->DropFilter(*it);
    added.clear();
  };
  return UndoneOnFailure(
      kAppendLog,
      [&] {
        // Pending values in the table are folded in before any column is appended.
        out->CheckMergeFilterTVL(true);
        bool skip = skip_empty != 0;
        AppendCubeMeasures(out, bits, skip, &added);
        return 0;
      },
      drop_added);
}

// Writes the columns COUNT, MAX, MIN, SUM and AVERAGE, in that order. Each is written only when
// the caller asked for it and the summary computed it. Output row r belongs to cell cells[r].
void TSummary::AppendCubeMeasures(TRealTable* out, int bits, bool skip, std::vector<int>* added) {
  const int rows = OutputRowCount(&skip);
  const bool has_measure = measure_filter_ != nullptr;
  const bool decimal = has_measure && measure_type_ == Q7_TYPE_DECIMAL;
  // Example: bits that include kSumMax, while computed_ lacks it, leave MAX out without any error.
  auto wanted = [&](int bit) { return (bits & bit) != 0 && (computed_ & bit) != 0; };

  // The cells that get a row, in cell order.
  ZpkVector<int> cells;
  // cells maps each output row to its cell. Its length must equal the row count that
  // OutputRowCount gave.
  cells.reserve(static_cast<size_t>(rows));
  for (int c = 0; c < cell_count_; ++c) {
    if (!skip || count_[c] != 0) cells.push_back(c);
  }
  if (static_cast<int>(cells.size()) != rows)
    throw CQ7Exception(Q7_ERROR_INNER_ENGINE, "Error (Inner Engine)");

  if (wanted(kSumCount)) {
    ZpkVector<int32_t> data(cells.size());
    for (size_t r = 0; r < cells.size(); ++r) data[r] = count_[cells[r]];
    AddMeasureColumn(out, "COUNT", Q7_TYPE_INTEGER, rows, data.data(), added);
  }

  // MAX and MIN are written only for these four measure types; any other type gets neither column.
  const bool extremes = has_measure && (measure_type_ == Q7_TYPE_INTEGER || measure_type_ == Q7_TYPE_DOUBLE ||
                                        measure_type_ == Q7_TYPE_STRING || measure_type_ == Q7_TYPE_DECIMAL);
  if (extremes) {
    TBaseArray* values = measure_filter_->VL;
    // A date, time or datetime measure keeps its kind in MAX and MIN.
    const int type = measure_type_ == Q7_TYPE_DOUBLE ? measure_ext_type_ : measure_type_;
    const size_t width = static_cast<size_t>(ValueTypeWidth(type));
    NumericInfo info{};
    if (decimal) static_cast<TNumericArray*>(values)->GetDecimalInfo(&info);
    for (int bit : {kSumMax, kSumMin}) {
      if (!wanted(bit)) continue;
      // max_ and min_ hold, for each cell, a value number into the measure's value list, not the
      // value itself.
      const ZpkBlock<int>& numbers = bit == kSumMax ? max_ : min_;
      ZpkVector<char> data(cells.size() * width);
      for (size_t r = 0; r < cells.size(); ++r) {
        // An empty cell holds value number 0, the list's NULL.
        void* value = values->GetAddress(numbers[cells[r]]);
        if (type == Q7_TYPE_STRING) {
          // For a string measure, the column receives the address of the list's text, not the
          // text's bytes.
          std::memcpy(data.data() + r * width, &value, sizeof value);
        } else {
          std::memcpy(data.data() + r * width, value, width);
        }
      }
      const int id = AddMeasureColumn(out, bit == kSumMax ? "MAX" : "MIN", type, rows, data.data(), added);
      // Decimal MAX and MIN columns carry the same decimal info as the measure.
      if (decimal) SetDecimalInfoOf(out, id, info);
    }
  }

  // Without a computed SUM, neither SUM nor AVERAGE is written.
  if (!has_measure || (computed_ & kSumSum) == 0) return;
  // AVERAGE is written from the computed COUNT and SUM, whether or not their own columns are asked.
  const bool average = (bits & kSumAverage) != 0 && (computed_ & kSumCount) != 0;
  if (decimal) {
    NumericInfo info{};
    static_cast<TNumericArray*>(measure_filter_->VL)->GetDecimalInfo(&info);
    ZpkVector<Numeric> sums(cells.size());
    // The sums are copied so that AVERAGE can divide them in place after the SUM column has been
    // written.
    for (size_t r = 0; r < cells.size(); ++r) sums[r] = dsum_[cells[r]];
    if (wanted(kSumSum))
      SetDecimalInfoOf(out, AddMeasureColumn(out, "SUM", Q7_TYPE_DECIMAL, rows, sums.data(), added), info);
    if (!average) return;
    for (size_t r = 0; r < cells.size(); ++r) {
      const int n = count_[cells[r]];
      // Cells with a zero count keep their sum undivided.
      if (n != 0) q7num::NumericDiv(&sums[r], &info, n);
    }
    SetDecimalInfoOf(out, AddMeasureColumn(out, "AVERAGE", Q7_TYPE_DECIMAL, rows, sums.data(), added), info);
    return;
  }
  ZpkVector<double> sums(cells.size());
  for (size_t r = 0; r < cells.size(); ++r) sums[r] = sum_[cells[r]];
  if (wanted(kSumSum)) AddMeasureColumn(out, "SUM", Q7_TYPE_DOUBLE, rows, sums.data(), added);
  if (!average) return;
  // An empty cell keeps the SUM's NULL.
  for (size_t r = 0; r < cells.size(); ++r) {
    const int n = count_[cells[r]];
    // Example: a sum of 10.0 over a count of 4 gives 2.5.
    if (n != 0) sums[r] /= static_cast<double>(n);
  }
  AddMeasureColumn(out, "AVERAGE", Q7_TYPE_DOUBLE, rows, sums.data(), added);
}

// Writes the summary's description into the output column's info. The dimension and measure
// counters are passed in through a struct and read back afterwards, so successive calls continue
// the numbering.
void TSummary::SetupSummaryInfo(int table_id, int column_id, int source_column_id, int kind,
                                int measure_bit) {
  TBaseTable* table = Collection()->GetTable(table_id);
  if (table == nullptr) throw CQ7Exception(Q7_ERROR_NO_SUCH_TABLE);
  if (table->GetType() != TBaseTable::kTypeReal) throw CQ7Exception(Q7_ERROR_NOT_REAL_TABLE);
  SummaryInfoCounters counters{info_dims_, info_measures_};
  WriteSummaryColumnInfo(static_cast<TRealTable*>(table), column_id, sum_attr::kCubeSummary, join_ != nullptr,
                         dim_count_, table_id_, set_id_, source_column_id, kind, measure_bit, &counters);
  info_dims_ = counters.dims;
  info_measures_ = counters.measures;
}
