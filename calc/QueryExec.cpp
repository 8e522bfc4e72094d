// The checking passes of a query tree, its execution and its dump.
#include <locale.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "calc/QueryTree.h"
#include "database/SearchCodes.h"
#include "database/TBaseTable.h"
#include "database/TFilter.h"
#include "database/TJoinTableBase.h"
#include "database/TRealTable.h"
#include "database/TSetArray.h"
#include "foundation/CQ7Exception.h"
#include "foundation/FailureCode.h"
#include "kernels/SetOps.h"
#include "values/ArrayFunctions.h"
#include "values/DateTime.h"
#include "values/NumericText.h"
#include "values/TNumericArray.h"
#include "values/ZpkBlock.h"

namespace {

// Internal-fault messages name the source file without its directory.
const char* SourceName() {
  // strrchr finds the last '/', so a path such as "src/calc/QueryExec.cpp" yields "QueryExec.cpp",
  // and a name without any slash is returned whole.
  const char* slash = strrchr(__FILE__, '/');
  return slash != nullptr ? slash + 1 : __FILE__;
}

// Turns a node's side flag into words for the OR error in Stage2; any value other than the three
// known flags prints "unknown".
const char* SideName(int side) {
  switch (side) {
    case kQuerySideMaster:
      return "master";
    case kQuerySideSlave:
      return "slave";
    case kQuerySideBoth:
      return "master and slave";
    default:
      return "unknown";
  }
}

// Both tests are ranges over the kind enumerators. Comparisons must stay contiguous from
// kQueryIsNull to kQueryRightMatch, with the three match kinds at the end. A kind added inside
// that range changes both answers and the dispatch in Run.
bool IsComparison(int kind) { return kind >= kQueryIsNull && kind <= kQueryRightMatch; }
bool IsMatch(int kind) { return kind >= kQueryLeftMatch && kind <= kQueryRightMatch; }

// Literals are read in the C locale whatever locale the host runs in.
locale_t CLocale() {
  // The static is built once, on the first call, and kept for the process. If newlocale fails, the
  // cached null makes every later call throw out-of-memory as well.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  if (c_locale == static_cast<locale_t>(nullptr)) throw CQ7Exception(Q7_ERROR_OUT_OF_MEMORY);
  return c_locale;
}

// Marked noreturn so callers can throw from a bare if. The literal text is the format's only
// argument.
[[noreturn]] void ThrowValueType(const char* format, const char* text) {
  throw CQ7Exception(Q7_ERROR_QUERY_VALUE_TYPE, format, text);
}

// A set operation's rows as a new set.
std::unique_ptr<TSetArray> Combine(int op, TRealTable* table, TSetArray* x, TSetArray* y) {
  // SetOpeCommon allocates rows, writes its capacity to size and returns the number of entries.
  // The guard holds rows until Release hands them to the new set, so a failed allocation in
  // between does not leave them unowned.
  int* rows = nullptr;
  int size = 0;
  // The table's total record count bounds the operation. The inputs are only read: the caller
  // keeps ownership of x and y.
  const int count = SetOpeCommon(op, table->TotalRecs(), x, y, &size, &rows);
  ZpkBlock<int> guard(rows);
  std::unique_ptr<TSetArray> set(new (std::nothrow) TSetArray());
  if (set == nullptr) throw CQ7Exception::OutOfMemory();
  set->FData = guard.Release();
  set->FArraySize = count;
  set->FAllocSize = size;
  return set;
}

// The intersection of the two sides' sets: either one alone when the other is absent.
std::unique_ptr<TSetArray> Intersect(TRealTable* table, std::unique_ptr<TSetArray> x,
                                     std::unique_ptr<TSetArray> y) {
  // An absent set means no operand searched that side, so the other set passes through unchanged.
  // Two absent sets give null.
  if (x == nullptr) return y;
  if (y == nullptr) return x;
  return Combine(kSetOpeAnd, table, x.get(), y.get());
}

}  // namespace

// ---- Stage 1 ----

TQueryNode* TQueryNode::Stage1(bool negate_below) {
  // Stage1 returns the node that replaces this one in its parent. Symbols become filters, and
  // negation is pushed down onto the comparisons, so no NOT node is left in the returned tree.
  // Example: NOT (x = 1 AND y < 2) comes back as an OR of a negated x = 1 and a negated y < 2.
  switch (kind) {
    case kQuerySymbol:
      Resolve();
      return this;
    case kQueryNumber:
    case kQueryString:
      return this;
    case kQueryIsNull:
      a = a->Stage1(negate_below);
      // The flag is toggled rather than set, so a comparison that already carries negate and sits
      // under one NOT ends up unnegated.
      if (negate_below) negate = !negate;
      return this;
    case kQueryEqual:
    case kQueryLessThan:
    case kQueryLessThanOrEqual:
    case kQueryLeftMatch:
    case kQueryMiddleMatch:
    case kQueryRightMatch:
    case kQueryBetween:
    case kQueryWithin:
      // Only Between and Within have c. Operands are visited so that their symbols get resolved;
      // literal and symbol nodes ignore negate_below.
      if (c != nullptr) c = c->Stage1(negate_below);
      b = b->Stage1(negate_below);
      a = a->Stage1(negate_below);
      if (negate_below) negate = !negate;
      return this;
    case kQueryAnd:
    case kQueryOr:
      // De Morgan: a negated AND is the OR of the negated operands, and the other way round.
      if (negate_below) kind = kind == kQueryAnd ? kQueryOr : kQueryAnd;
      a = a->Stage1(negate_below);
      b = b->Stage1(negate_below);
      return this;
    case kQueryNot:
      // The NOT node itself is dropped in favour of its operand with the flag flipped, so NOT NOT
      // x reaches x with the flag as it was.
      return a->Stage1(!negate_below);
    default:
      throw CQ7Exception(Q7_ERROR_QUERY_INTERNAL, "%s:%d Unknown node type(%d) in Stage1()", SourceName(),
                         __LINE__, kind);
  }
}

// Turns a symbol node into a filter node: it binds the table, the filter, the rows to search and
// the side. Afterwards text and qualifier are freed and nulled, and kind becomes kQueryFilter,
// which is the only operand kind Stage2 accepts on the left of a comparison.
void TQueryNode::Resolve() {
  TBaseTable* searched = tree->table;
  const int type = searched->GetType();
  TFilter* found = nullptr;
  if (type == TBaseTable::kTypeJoin) {
    ResolveJoinColumn(static_cast<TJoinTableBase*>(searched));
    found = filter;
  } else if (type != TBaseTable::kTypeReal) {
    throw CQ7Exception(Q7_ERROR_QUERY_INTERNAL, "%s:%d Unknown table type(%d) in Analyze()", SourceName(),
                       __LINE__, type);
  } else {
    auto* real = static_cast<TRealTable*>(searched);
    // A qualifier must equal the real table's name exactly; an unqualified name is accepted as it
    // stands.
    if (qualifier != nullptr && strcmp(qualifier, real->FTableName) != 0) {
      throw CQ7Exception(Q7_ERROR_NO_SUCH_TABLE, "Table name mismatch: %s", qualifier);
    }
    // Linear search over the filter slots that skips empty slots. The first exact, case-sensitive
    // name match wins and ends the loop.
    for (int i = 0; i < real->FnFilter && found == nullptr; ++i) {
      if (real->FFilters[i] != nullptr && strcmp(real->FFilters[i]->FFilterName, text) == 0)
        found = real->FFilters[i];
    }
    if (found == nullptr) throw CQ7Exception(Q7_ERROR_NO_SUCH_FILTER, "No such filter: \"%s\"", text);
    // set_pos must index an existing, non-null set of this table, because its rows are what the
    // comparison searches.
    if (tree->set_pos < 0 || tree->set_pos >= real->FnSet || real->FSets[tree->set_pos] == nullptr) {
      throw CQ7Exception(Q7_ERROR_NO_SUCH_SET, "No Such Set (position %d)", tree->set_pos);
    }
    table = real;
    filter = found;
    source = real->FSets[tree->set_pos];
    side = kQuerySideMaster;
  }
  // For a join, found is null at this point, so this relies on ResolveJoinColumn having set filter
  // (read back at 138). The value type comes from the filter's value list.
  value_type = ArrayDataTypeEx(found->VL);
  free(text);
  free(qualifier);
  text = nullptr;
  qualifier = nullptr;
  kind = kQueryFilter;
}

// A join column is named by its unique join name (any qualifier is not checked) and searched on its
// source table's filter over that side's rows of the searched join set.
void TQueryNode::ResolveJoinColumn(TJoinTableBase* join) {
  // Only an id above zero is looked up. Zero or a negative id falls through to the same
  // no-such-filter error as an unknown name.
  const int id = join->GetJoinFilterIDFromName(text);
  TFilter* found = nullptr;
  if (id > 0) {
    try {
      found = join->GetFilter(id);
    } catch (const CQ7Exception&) {
      found = nullptr;  // a vanished source filter: refused below as a name that finds nothing
    }
  }
  if (found == nullptr) throw CQ7Exception(Q7_ERROR_NO_SUCH_FILTER, "No such filter: \"%s\"", text);
  int column_side = -1;
  // JFilterID2Pos writes the column's side, 0 for master and 1 for slave, which indexes
  // tree->sources. A negative position becomes an exception through FailureOfCode.
  const int at = join->JFilterID2Pos(id, &column_side);
  if (at < 0) throw FailureOfCode(at);
  TRealTable* real = tree->sources[column_side];
  if (real == nullptr) throw CQ7Exception(Q7_ERROR_NO_SUCH_TABLE);
  // Only the range is checked here. JoinRows then reads FEntries[set_pos], and a null entry there
  // is turned into an empty set.
  if (tree->set_pos < 0 || tree->set_pos >= join->FnSet) {
    throw CQ7Exception(Q7_ERROR_NO_SUCH_SET, "No Such Set (position %d)", tree->set_pos);
  }
  table = real;
  filter = found;
  source = tree->JoinRows(column_side);
  side = column_side == 0 ? kQuerySideMaster : kQuerySideSlave;
}

// An inner join with rows present returns the join set's own rows, which the tree does not own.
// Otherwise a copy without record 0 is made once per side and kept in held[join_side], so every
// column of that side shares it. Missing rows give an empty set, which makes every search on that
// side find nothing.
TSetArray* TQueryTree::JoinRows(int join_side) {
  auto* join = static_cast<TJoinTableBase*>(table);
  TSetArray* rows = join->FEntries[set_pos].rows[join_side];
  if (rows != nullptr && join->FOuter == 0) return rows;
  // An outer join's rows hold record 0 (no partner), which is no record of the side's table.
  if (held[join_side] == nullptr) {
    held[join_side].reset(rows != nullptr ? rows->CopyWithout0() : new TSetArray());
  }
  return held[join_side].get();
}

// ---- Stage 2 ----

void TQueryNode::Stage2(int type, const NumericInfo* info) {
  // Stage2 checks operand types, converts literals into typed constants at the type of the filter
  // they are compared with, and carries each node's side upward. AND and OR pass type 0 to their
  // operands because neither of them reads it.
  switch (kind) {
    case kQueryFilter:
      return;
    case kQueryNumber:
      ConvertNumber(type, info);
      return;
    case kQueryString:
      ConvertString(type);
      return;
    case kQueryConst:
      // A node already converted is accepted only if the type asked for now matches the type it
      // was converted to.
      if (const_type != type)
        throw CQ7Exception(Q7_ERROR_QUERY_VALUE_TYPE, "expect %d, but %d", type, const_type);
      return;
    case kQueryIsNull:
    case kQueryEqual:
    case kQueryLessThan:
    case kQueryLessThanOrEqual:
    case kQueryBetween:
    case kQueryWithin:
    case kQueryLeftMatch:
    case kQueryMiddleMatch:
    case kQueryRightMatch: {
      // The filter must be the left operand. After Stage1, a literal on the left, as in 1 = x, is
      // still a Number node and is rejected here.
      if (a == nullptr || a->kind != kQueryFilter) {
        throw CQ7Exception(Q7_ERROR_QUERY_OPERAND, "expect Filter, but %s",
                           QueryNodeKindName(a != nullptr ? a->kind : kQueryInvalid));
      }
      if (IsMatch(kind)) {
        if (a->value_type != Q7_TYPE_STRING) {
          throw CQ7Exception(Q7_ERROR_QUERY_OPERAND, "%s for non-String filter is not allowd",
                             QueryNodeKindName(kind));
        }
        side = a->side;
        b->Stage2(Q7_TYPE_STRING, nullptr);
        // The pattern must be a string constant that has text. A String node keeps its text
        // through ConvertString, so this refuses any bound without one.
        if (b->kind != kQueryConst || b->text == nullptr) {
          throw CQ7Exception(Q7_ERROR_QUERY_VALUE_TYPE, "expect String, but NULL");
        }
        return;
      }
      side = a->side;
      // A Decimal filter supplies its precision and scale, so literals are read at the column's
      // scale. Example: 1.5 against a scale-2 column is read at scale 2. ConvertNumber copies the
      // info, so the stack local only has to live through these calls.
      NumericInfo decimal_info = {0, 0};
      const NumericInfo* list_info = nullptr;
      if (a->value_type == Q7_TYPE_DECIMAL) {
        static_cast<TNumericArray*>(a->filter->VL)->GetDecimalInfo(&decimal_info);
        list_info = &decimal_info;
      }
      // b is absent for IsNull, and c exists only for the two-bound comparisons.
      if (b != nullptr) b->Stage2(a->value_type, list_info);
      if (c != nullptr) c->Stage2(a->value_type, list_info);
      return;
    }
    case kQueryAnd:
      a->Stage2(0, nullptr);
      b->Stage2(0, nullptr);
      // The side is the union of the operands' side bits, so an AND may cover both sides of a
      // join.
      side = a->side | b->side;
      return;
    case kQueryOr:
      a->Stage2(0, nullptr);
      b->Stage2(0, nullptr);
      // An OR unions two sets of one table, so both operands must sit on the same single side.
      // Example: a master test OR a slave test is refused, and so is an OR over an AND that spans
      // both sides.
      if (!((a->side == kQuerySideMaster && b->side == kQuerySideMaster) ||
            (a->side == kQuerySideSlave && b->side == kQuerySideSlave))) {
        throw CQ7Exception(
            Q7_ERROR_QUERY_OPERAND,
            "left and right hand sides of 'OR' must refer to a same real table. The left refers to "
            "%s. The right refers to %s.",
            SideName(a->side), SideName(b->side));
      }
      side = a->side;
      return;
    default:
      throw CQ7Exception(Q7_ERROR_QUERY_INTERNAL, "%s:%d Unknown node type: %d", SourceName(), __LINE__,
                         kind);
  }
}

void TQueryNode::ConvertNumber(int type, const NumericInfo* info) {
  switch (type) {
    case Q7_TYPE_INTEGER: {
      char* end = nullptr;
      // errno is cleared because strtol_l only sets it on a range error.
      errno = 0;
      const long value = strtol_l(text, &end, 10, CLocale());
      // The whole text must be consumed: "", "12abc" and "1.5" (which stops at '.') are all
      // refused for an Integer filter.
      if (end == text || *end != '\0') ThrowValueType("expect Integer, but %s", text);
      // The lower limit is -2147483647, so INT32_MIN, which DumpLine prints as the integer NULL,
      // can never come from a literal.
      if (errno == ERANGE || value < -2147483647L || value > 2147483647L) {
        ThrowValueType("expect Integer, but overflow (%s)", text);
      }
      int_value = static_cast<int32_t>(value);
      break;
    }
    case Q7_TYPE_DOUBLE: {
      char* end = nullptr;
      const double value = strtod_l(text, &end, CLocale());
      if (end == text || *end != '\0') ThrowValueType("expect Double, but %s", text);
      // isfinite rejects the HUGE_VAL that strtod_l returns on overflow, and also NaN or infinity
      // spelled out in the text.
      if (!std::isfinite(value)) ThrowValueType("expect Double, but overflow (%s)", text);
      double_value = value;
      break;
    }
    case Q7_TYPE_DATE:
      throw CQ7Exception(Q7_ERROR_QUERY_VALUE_TYPE, "expect Date data, but Number constant");
    case Q7_TYPE_TIME:
      throw CQ7Exception(Q7_ERROR_QUERY_VALUE_TYPE, "expect Time data, but Number constant");
    case Q7_TYPE_STRING:
      throw CQ7Exception(Q7_ERROR_QUERY_VALUE_TYPE, "expect String data, but Number constant");
    case Q7_TYPE_DATETIME:
      throw CQ7Exception(Q7_ERROR_QUERY_VALUE_TYPE, "expect DateTime data, but Number constant");
    case Q7_TYPE_DECIMAL: {
      // Without filter info the literal is read at precision and scale {0, 0}.
      const NumericInfo scale = info != nullptr ? *info : NumericInfo{0, 0};
      const int status = q7num::NumericStr2Num(text, &scale, &numeric_value, nullptr);
      // Statuses 3 and 4 are reported as overflow and any other negative status as bad text; every
      // other status is accepted.
      if (status == 3 || status == 4) ThrowValueType("expect Decimal, but overflow (%s)", text);
      // The lexer passes only numbers the reader takes; anything else would search for NULL.
      if (status < 0) ThrowValueType("expect Decimal, but %s", text);
      // The scale used is kept so DumpLine can print the value back at that scale.
      numeric_info = scale;
      break;
    }
    default:
      throw CQ7Exception(Q7_ERROR_QUERY_VALUE_TYPE, "unknown data type(%d)", type);
  }
  // Number text is no longer needed once converted. Only String constants keep their text, and
  // ValuePointer hands that text to the search.
  free(text);
  text = nullptr;
  const_type = type;
  kind = kQueryConst;
}

void TQueryNode::ConvertString(int type) {
  int err = 0;
  switch (type) {
    case Q7_TYPE_INTEGER:
      throw CQ7Exception(Q7_ERROR_QUERY_VALUE_TYPE, "expect Integer, but String");
    case Q7_TYPE_DOUBLE:
      throw CQ7Exception(Q7_ERROR_QUERY_VALUE_TYPE, "expect Double, but String");
    case Q7_TYPE_DATE: {
      // CurrentDateOrder picks the reader: 1 reads day-month-year, 2 reads month-day-year, and any
      // other value uses the default order.
      const int order = CurrentDateOrder();
      const double value = order == 1   ? Str2DateDDMMYYYY(text, 1, &err)
                           : order == 2 ? Str2DateMMDDYYYY(text, 1, &err)
                                        : Str2Date(text, 1, &err);
      if (err != 0) ThrowValueType("Invalid Date Format: '%s'", text);
      double_value = value;
      break;
    }
    case Q7_TYPE_TIME: {
      const double value = Str2Time(text, 1, &err);
      if (err != 0) ThrowValueType("Invalid Time Format: '%s'", text);
      double_value = value;
      break;
    }
    case Q7_TYPE_STRING:
      // The text itself is the value; the node keeps it.
      break;
    case Q7_TYPE_DATETIME: {
      const int order = CurrentDateOrder();
      const double value = order == 1   ? Str2DateTimeDDMMYYYY(text, 1, &err)
                           : order == 2 ? Str2DateTimeMMDDYYYY(text, 1, &err)
                                        : Str2DateTime(text, 1, &err);
      if (err != 0) ThrowValueType("Invalid DateTime Format: '%s'", text);
      double_value = value;
      break;
    }
    case Q7_TYPE_DECIMAL:
      throw CQ7Exception(Q7_ERROR_QUERY_VALUE_TYPE, "expect Numeric, but String");
    default:
      throw CQ7Exception(Q7_ERROR_QUERY_VALUE_TYPE, "unknown data type(%d)", type);
  }
  // A String constant keeps text as its value; every other type has stored its value and frees the
  // text.
  if (type != Q7_TYPE_STRING) {
    free(text);
    text = nullptr;
  }
  const_type = type;
  kind = kQueryConst;
}

// ---- Execution ----

QuerySets TQueryNode::Execute() { return Run<false>(); }
QuerySets TQueryNode::MppExecute() { return Run<true>(); }

template <bool Parallel>
QuerySets TQueryNode::Run() {
  // Comparisons have their own path. Since Stage1 removed every NOT, only AND and OR are expected
  // in the switch.
  if (IsComparison(kind)) return RunComparison<Parallel>();
  switch (kind) {
    case kQueryAnd: {
      QuerySets x = a->Run<Parallel>();
      QuerySets y = b->Run<Parallel>();
      QuerySets out;
      // Each side is intersected separately against its own table's record count. Example: a
      // master test AND a slave test yields the master set from a and the slave set from b,
      // untouched.
      out.master = Intersect(tree->sources[0], std::move(x.master), std::move(y.master));
      out.slave = Intersect(tree->sources[1], std::move(x.slave), std::move(y.slave));
      return out;
    }
    case kQueryOr: {
      QuerySets x = a->Run<Parallel>();
      QuerySets y = b->Run<Parallel>();
      QuerySets out;
      // Stage2 guarantees a single side for an OR, and the operands' sets on that side are
      // unioned. Combine only reads them, and x and y delete them when they go out of scope on
      // return.
      if (side == kQuerySideMaster) {
        out.master = Combine(kSetOpeOr, tree->sources[0], x.master.get(), y.master.get());
      } else if (side == kQuerySideSlave) {
        out.slave = Combine(kSetOpeOr, tree->sources[1], x.slave.get(), y.slave.get());
      } else if (side == kQuerySideBoth) {
        throw CQ7Exception(Q7_ERROR_QUERY_INTERNAL, "%s:%d TQ_BOTH_BIT is not allowd for 'OR' node",
                           SourceName(), __LINE__);
      } else {
        throw CQ7Exception(Q7_ERROR_QUERY_INTERNAL, "%s:%d Unknown ms_flag(%d) for 'OR' node", SourceName(),
                           __LINE__, side);
      }
      return out;
    }
    default:
      throw CQ7Exception(Q7_ERROR_QUERY_INTERNAL, "%s:%d Unknown node type(%d)", SourceName(), __LINE__,
                         kind);
  }
}

namespace {

// Where the search reads a constant: the stored value, or the text itself.
const char* ValuePointer(const TQueryNode* value) {
  // A missing bound, as for IsNull, gives a null pointer. Double, Date, Time and DateTime all keep
  // their value in double_value, so the default covers them.
  if (value == nullptr) return nullptr;
  switch (value->const_type) {
    case Q7_TYPE_INTEGER:
      return reinterpret_cast<const char*>(&value->int_value);
    case Q7_TYPE_DECIMAL:
      return reinterpret_cast<const char*>(&value->numeric_value);
    case Q7_TYPE_STRING:
      return value->text;
    default:
      return reinterpret_cast<const char*>(&value->double_value);
  }
}

// Reached only for comparison kinds, so the default stands for RightMatch. IsNull takes no bound
// and so gets no null-bound flag.
int OperationCode(int kind) {
  // A NULL bound finds no rows in a query, whatever the comparison.
  switch (kind) {
    case kQueryIsNull:
      return Q7_SEARCH_IS_NULL;
    case kQueryEqual:
      return Q7_SEARCH_EQUAL | kSearchNullBoundEmpty;
    case kQueryBetween:
      return Q7_SEARCH_BETWEEN | kSearchNullBoundEmpty;
    case kQueryLessThanOrEqual:
      return Q7_SEARCH_AT_MOST | kSearchNullBoundEmpty;
    case kQueryWithin:
      return Q7_SEARCH_STRICTLY_BETWEEN | kSearchNullBoundEmpty;
    case kQueryLessThan:
      return Q7_SEARCH_LESS | kSearchNullBoundEmpty;
    case kQueryLeftMatch:
      return Q7_SEARCH_STARTS_WITH | kSearchNullBoundEmpty;
    case kQueryMiddleMatch:
      return Q7_SEARCH_CONTAINS | kSearchNullBoundEmpty;
    default:
      return Q7_SEARCH_ENDS_WITH | kSearchNullBoundEmpty;
  }
}

}  // namespace

template <bool Parallel>
QuerySets TQueryNode::RunComparison() {
  // The side was copied from the filter in Stage2 and must name exactly one side, because the
  // result fills only one of the two sets.
  if (side != kQuerySideMaster && side != kQuerySideSlave) {
    throw CQ7Exception(Q7_ERROR_QUERY_INTERNAL, "%s:%d Unknown ms_flag(%d) for Comparison node", SourceName(),
                       __LINE__, side);
  }
  const int op = OperationCode(kind);
  // The first bound comes from b, and the second is read only by the two-bound searches. IsNull
  // reads neither.
  const char* from = kind == kQueryIsNull ? nullptr : ValuePointer(b);
  const char* to = kind == kQueryBetween || kind == kQueryWithin ? ValuePointer(c) : nullptr;
  // The set search reads final value numbers. The table's serial road has merged every filter
  // already; the task road and the sides of a join table have not.
  a->filter->MergeTVL(Parallel);
  // negate is handed to the search, so NE, GE and GT are computed as the search's complement, not
  // by a separate pass. The rows searched are the set Resolve bound to the filter.
  TSetArray* found = Parallel ? a->source->MppSearchByValue(a->filter, op, from, to, negate)
                              : a->source->SearchByValue(a->filter, op, from, to, negate);
  QuerySets out;
  (side == kQuerySideMaster ? out.master : out.slave).reset(found);
  return out;
}

int TQueryTree::Execute() { return Run<false>(); }
int TQueryTree::MppExecute() { return Run<true>(); }

template <bool Parallel>
int TQueryTree::Run() {
  // The set count is checked before any search runs, so a table with no room for another set does
  // no work.
  if (table->FnSet >= TRealTable::kMaxSets)
    throw CQ7Exception(Q7_ERROR_SET_COUNT_OVERFLOW, "SetCount overflow");
  QuerySets sets = Parallel ? top->MppExecute() : top->Execute();
  switch (table->GetType()) {
    case TBaseTable::kTypeReal: {
      if (sets.master == nullptr) {
        throw CQ7Exception(Q7_ERROR_QUERY_INTERNAL, "%s:%d No result set for a real table", SourceName(),
                           __LINE__);
      }
      // On success the table keeps the pointer, so the unique_ptr lets go of it. On a negative id
      // it still owns the set, and the set is deleted while the exception unwinds.
      const int id = static_cast<TRealTable*>(table)->AddSetWithoutCopy(sets.master.get());
      if (id < 0) throw FailureOfCode(id);
      sets.master.release();
      return id;
    }
    case TBaseTable::kTypeJoin:
      return RegisterJoinSet<Parallel>(std::move(sets));
    default:
      // Any other table type runs the search, discards the result and returns -1.
      return -1;
  }
}

// The searched sides' rows, and a copy of the searched join set's rows on a side the query left
// alone, become a new join set of the searched set's side, paired again: the joined rows whose both
// records survived. A failure deletes the new set and makes the previous current set current again.
template <bool Parallel>
int TQueryTree::RegisterJoinSet(QuerySets sets) {
  auto* join = static_cast<TJoinTableBase*>(table);
  // The reference into FEntries is read before RegisterPairedSet is called.
  const JoinSetEntry& searched = join->FEntries[set_pos];
  std::unique_ptr<TSetArray> rows[2] = {std::move(sets.master), std::move(sets.slave)};
  // A side no operand searched gets the searched set's rows without record 0, or an empty set.
  // Example: with only a master test, the slave rows are copied whole, so pairing keeps the
  // partners of the master rows that matched.
  for (int s = 0; s < 2; ++s) {
    if (rows[s] == nullptr) {
      rows[s].reset(searched.rows[s] != nullptr ? searched.rows[s]->CopyWithout0() : new TSetArray());
    }
  }
  // Both sets are released into RegisterPairedSet, which takes them over whether it succeeds or
  // fails.
  return join->RegisterPairedSet(searched.side, rows[0].release(), rows[1].release(), Parallel);
}

// ---- Dump ----

void TQueryTree::Dump(FILE* out, const char* title, const char* prefix) {
  // The title is printed at the given prefix, and the tree one space further in.
  fprintf(out, "%s%s\n", prefix, title);
  if (top == nullptr) return;
  const std::string inner = std::string(prefix) + " ";
  top->Dump(out, inner.c_str(), true);
}

void TQueryNode::Dump(FILE* out, const char* prefix, bool last) {
  // '`' marks a node's last child and '|' the others, which draws the branches of the tree.
  fprintf(out, "%s%c- ", prefix, last ? '`' : '|');
  DumpLine(out);
  TQueryNode* children[3] = {a, b, c};
  int n = 0;
  for (TQueryNode* child : children) {
    // Null children are packed to the front in place, so "last" is judged among the children
    // present. Example: IsNull with only a draws that child with '`'.
    if (child != nullptr) children[n++] = child;
  }
  // Below a last child the column is blank; below any other child it carries '|', so the bar runs
  // down while siblings remain. Example: prefix " " becomes " |   " for a non-last node.
  const std::string inner = std::string(prefix) + (last ? ' ' : '|') + "   ";
  for (int i = 0; i < n; ++i) children[i]->Dump(out, inner.c_str(), i == n - 1);
}

void TQueryNode::DumpLine(FILE* out) {
  // Only the word operators use the NOT prefix. The relational ones print their complement instead
  // (NE, GE, GT).
  const char* no = negate ? "NOT " : "";
  switch (kind) {
    case kQuerySymbol:
      if (qualifier != nullptr) {
        fprintf(out, "Symbol - \"%s\".\"%s\"\n", qualifier, text);
      } else {
        fprintf(out, "Symbol - \"%s\"\n", text);
      }
      return;
    case kQueryFilter:
      fprintf(out, "Filter - \"%s\".\"%s\"\n", table->FTableName, filter->FFilterName);
      return;
    case kQueryNumber:
      fprintf(out, "Number - %s\n", text);
      return;
    case kQueryString:
      fprintf(out, "String - '%s'\n", text);
      return;
    case kQueryConst: {
      // A 64-byte buffer holds the date, time and decimal text; NumericNum2Str is given its size.
      char buf[64];
      switch (const_type) {
        case Q7_TYPE_INTEGER:
          if (int_value == INT32_MIN) {
            fprintf(out, "Const::Integer - NULL\n");
          } else {
            fprintf(out, "Const::Integer - %d\n", int_value);
          }
          return;
        case Q7_TYPE_DOUBLE:
          // Written as !(value > kDateTimeNull) so that NaN, as well as anything at or below that
          // mark, prints as NULL.
          if (!(double_value > kDateTimeNull)) {
            fprintf(out, "Const::Double - NULL\n");
          } else {
            fprintf(out, "Const::Double - %f\n", double_value);
          }
          return;
        case Q7_TYPE_DATE:
        case Q7_TYPE_TIME:
        case Q7_TYPE_DATETIME: {
          const char* name =
              const_type == Q7_TYPE_DATE ? "Date" : (const_type == Q7_TYPE_TIME ? "Time" : "DateTime");
          if (!(double_value > kDateTimeNull)) {
            fprintf(out, "Const::%s - NULL\n", name);
            return;
          }
          if (const_type == Q7_TYPE_DATE) {
            Double2DateStr(double_value, buf, '/');
          } else if (const_type == Q7_TYPE_TIME) {
            Double2TimeStr(double_value, buf);
          } else {
            Double2DateTimeStr(double_value, buf, '/');
          }
          fprintf(out, "Const::%s - '%s'\n", name, buf);
          return;
        }
        case Q7_TYPE_STRING:
          if (text == nullptr) {
            fprintf(out, "Const::String - NULL\n");
          } else {
            fprintf(out, "Const::String - '%s'\n", text);
          }
          return;
        case Q7_TYPE_DECIMAL:
          // A Decimal NULL is the pair high INT64_MIN with low 0; any other pair is printed at the
          // scale kept by ConvertNumber.
          if (numeric_value.high == INT64_MIN && numeric_value.low == 0) {
            fprintf(out, "Const::Decimal - NULL\n");
          } else {
            q7num::NumericNum2Str(&numeric_value, &numeric_info, 0, numeric_info.scale, buf, sizeof(buf));
            fprintf(out, "Const::Decimal - %s\n", buf);
          }
          return;
        default:
          fprintf(out, "Const::UnknownDataType: %d\n", const_type);
          return;
      }
    }
    case kQueryIsNull:
      fprintf(out, "Operator(IS%s NULL):\n", negate ? " NOT" : "");
      return;
    case kQueryEqual:
      fprintf(out, "Operator(%s):\n", negate ? "NE" : "EQ");
      return;
    case kQueryLessThan:
      fprintf(out, "Operator(%s):\n", negate ? "GE" : "LT");
      return;
    case kQueryLessThanOrEqual:
      fprintf(out, "Operator(%s):\n", negate ? "GT" : "LE");
      return;
    case kQueryBetween:
      fprintf(out, "Operator(%sBETWEEN):\n", no);
      return;
    case kQueryWithin:
      fprintf(out, "Operator(%sWITHIN):\n", no);
      return;
    case kQueryLeftMatch:
      fprintf(out, "Operator(%sLEFT MATCH):\n", no);
      return;
    case kQueryMiddleMatch:
      fprintf(out, "Operator(%sMIDDLE MATCH):\n", no);
      return;
    case kQueryRightMatch:
      fprintf(out, "Operator(%sRIGHT MATCH):\n", no);
      return;
    case kQueryAnd:
      fprintf(out, "Operator(AND):\n");
      return;
    case kQueryOr:
      fprintf(out, "Operator(OR):\n");
      return;
    case kQueryNot:
      fprintf(out, "Operator(NOT):\n");
      return;
    default:
      // An unknown kind is labelled an operator if it has any operand and a leaf otherwise.
      if (a != nullptr || b != nullptr || c != nullptr) {
        fprintf(out, "Unknown operator node :%d\n", kind);
      } else {
        fprintf(out, "Unknown leaf node :%d\n", kind);
      }
      return;
  }
}
