// Value searches on sets against a row-by-row reference, with NULLs, and their refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "database/FindPosOfSortedSet.h"
#include "database/SearchCodes.h"
#include "database/TFilter.h"
#include "database/TSetArray.h"
#include "database/TSortedSetArray.h"
#include "foundation/CMemFile.h"
#include "foundation/CQ7Exception.h"
#include "tests/database/filter_fixture.h"

using namespace ftest;

namespace {

// ---- A reference search, row by row, from the raw values ----
// The rules: NULL is the smallest value of a numeric column; less and less-or-equal never select
// NULL rows; the complement of equal never holds them; greater-or-equal and greater-than follow
// the order (so a NULL bound makes greater-or-equal select every row); bit 0x80 empties a search
// with a NULL bound and keeps NULL rows out of every complement. STRING columns order the empty
// text first like any value; only a plain less-or-equal with an empty bound selects nothing (also
// when it comes from a negated greater-than).

struct IntTraits {
  using V = int32_t;
  // NULL is the one sentinel value, and Less orders it by its raw value like any other, so the
  // NULL-is-smallest rule of the reference holds through this plain comparison.
  static bool IsNull(V v) { return v == kIntNull; }
  static bool Less(V a, V b) { return a < b; }
  static const char* Ptr(const V& v) { return reinterpret_cast<const char*>(&v); }
};
struct DoubleTraits {
  using V = double;
  // Any value not above kDblNull counts as NULL, NaN included, since every comparison with NaN is
  // false.
  static bool IsNull(V v) { return !(v > kDblNull); }
  static bool Less(V a, V b) { return a < b; }
  static const char* Ptr(const V& v) { return reinterpret_cast<const char*>(&v); }
};
struct DecimalTraits {
  using V = Numeric;
  // Values compare by high first and low second, so a NULL, whose high is INT64_MIN, orders at or
  // below every other value.
  static bool IsNull(const V& v) { return v.high == INT64_MIN && v.low == 0; }
  static bool Less(const V& a, const V& b) { return a.high != b.high ? a.high < b.high : a.low < b.low; }
  static const char* Ptr(const V& v) { return reinterpret_cast<const char*>(&v); }
};
struct StrTraits {
  using V = std::string;
  // Text columns have no NULL: the empty text is an ordinary value that strcmp orders first.
  static bool IsNull(const V&) { return false; }
  // strcmp compares bytes as unsigned char, so "ab\xff" sorts after "abz" and "\xff" after "z".
  static bool Less(const V& a, const V& b) { return strcmp(a.c_str(), b.c_str()) < 0; }
  // The pointer lives only as long as the string it comes from; the fixture's vectors keep those
  // strings alive for the whole search.
  static const char* Ptr(const V& v) { return v.c_str(); }
};

// Decides whether one row value passes one search, following the rules above. The caller runs it
// over every record of a set to build the expected result.
template <class T>
bool Selected(const typename T::V& x, int op, const typename T::V& from, const typename T::V& to, bool negate,
              bool is_string) {
  // op arrives as an operator code, possibly or-ed with 0x80; SearchCode gives the code and
  // NullBoundEmpty tells whether the flag is set.
  int code = SearchCode(op);
  const bool excl = NullBoundEmpty(op);
  // Greater-or-equal, not-equal and greater-than are rewritten as negated less-than, equal and
  // less-or-equal. Example: "greater than 10" on {5, 10, 20, NULL} becomes negated "<= 10", and
  // the complement rule below then keeps only the row holding 20.
  if (code == 3 || code == 4 || code == 7) {
    code = code == 3 ? 6 : (code == 4 ? 0 : 2);
    negate = !negate;
  }
  auto less = [](const auto& a, const auto& b) { return T::Less(a, b); };
  // Equality is derived from Less, so it follows each type's order: for doubles -0.0 equals 0.0,
  // since neither is less than the other.
  auto eq = [&](const auto& a, const auto& b) { return !less(a, b) && !less(b, a); };
  // Strings take their own branch: they have no NULL, so negation is a plain complement.
  if constexpr (std::is_same_v<typename T::V, std::string>) {
    (void)is_string;
    const std::string& s = x;
    const std::string& f = from;
    bool p = false;
    switch (code) {
      case 0:
        p = eq(x, from);
        break;
      case 1:
        // Between is inclusive at both ends; with from above to no row passes.
        p = !less(x, from) && !less(to, x);
        break;
      case 2:
        // A plain less-or-equal with an empty bound selects nothing. It applies also when a
        // negated greater-than arrives here with negate flipped to false. With 0x80 the rule is
        // off and the rows holding the empty text pass, as the named case with op 130 shows.
        p = (!excl && f.empty() && !negate) ? false : !less(from, x);
        break;
      case 5:
        // Within is exclusive at both ends.
        p = less(from, x) && less(x, to);
        break;
      case 6:
        p = less(x, from);
        break;
      case 8:
        // Prefix match: an empty bound matches every row, since comparing zero characters always
        // gives 0.
        p = s.compare(0, f.size(), f) == 0;
        break;
      case 9:
        p = s.find(f) != std::string::npos;
        break;
      case 10:
        // The size test comes first, so a bound longer than the text fails before the offset
        // s.size() - f.size() could underflow.
        p = s.size() >= f.size() && s.compare(s.size() - f.size(), f.size(), f) == 0;
        break;
    }
    return negate ? !p : p;
  } else {
    // Only IS NULL reads no bound, and only between and within read the second one.
    const bool uses_from = code != 11;
    const bool uses_to = code == 1 || code == 5;
    // With 0x80, a NULL in any bound the operator reads empties the search, negated or not.
    // Example: op 129, between NULL and 5, returns no rows.
    if (excl && ((uses_from && T::IsNull(from)) || (uses_to && T::IsNull(to)))) return false;
    const bool null = T::IsNull(x);
    bool p = false;
    switch (code) {
      case 0:
        p = eq(x, from);
        break;
      case 1:
        // A NULL bound at from lets NULL rows in, since NULL is not less than NULL: between NULL
        // and 5 over {5, 10, 20, NULL} gives rows 1 and 4.
        p = !less(x, from) && !less(to, x);
        break;
      case 2:
        // Less-or-equal never selects NULL rows, although NULL orders lowest.
        p = !null && !less(from, x);
        break;
      case 5:
        p = less(from, x) && less(x, to);
        break;
      case 6:
        // Less-than likewise leaves NULL rows out.
        p = !null && less(x, from);
        break;
      case 11:
        p = null;
        break;
    }
    // The complements below are not always a plain !p: each follows its own rule for NULL rows.
    if (!negate) return p;
    bool r = false;
    switch (code) {
      case 0:
        // The complement of equal never holds a NULL row, whatever the bound: "not equal NULL"
        // gives only the three non-NULL rows.
        r = !p && !null;
        break;
      case 2:
        // The complement of less-or-equal is greater-than by the order, so a NULL row passes only
        // if it is above from, which never happens.
        r = less(from, x);
        break;
      case 6:
        // The complement of less-than is greater-or-equal by the order, so a NULL bound selects
        // every row, NULL rows included.
        r = !less(x, from);
        break;
      case 11:
        r = !null;
        break;
      default:
        // Between and within complement plainly, so "not between 20 and 5" holds the NULL row too.
        r = !p;
        break;
    }
    // 0x80 keeps NULL rows out of every complement: "not within 5 and 20" loses row 4 with op 133.
    return r && !(excl && null);
  }
}

// One column under test: its raw values, the bounds to try, the filter built from the values, and
// the record sets to search.
template <class T>
struct Fixture {
  std::vector<typename T::V> values;  // record r holds values[r - 1]
  // Each bound is tried as from and, for between and within, also as to.
  std::vector<typename T::V> bounds;
  std::unique_ptr<TFilter> filter;
  // Each set lists record numbers in the order the set holds them.
  std::vector<std::vector<int>> sets;
};

// Builds the failure text; from and to are positions in the bounds list, not values.
std::string DescribeSetSearch(int op, bool negate, int from, int to) {
  return "op " + std::to_string(op) + (negate ? " negated" : "") + " bounds #" + std::to_string(from) +
         ", #" + std::to_string(to);
}

// Every operator, with and without negate and bit 0x80, over every pair of bounds and every set:
// the scan gives the reference rows in set order; a built view gives the same rows in value order.
template <class T>
void CheckEverySearch(Fixture<T>& fx, bool is_string) {
  // String columns get the text matches 8 to 10 and no IS NULL, numeric columns the reverse; the
  // mixed forms are refused, as SetSearchErrors checks.
  const std::vector<int> ops = is_string ? std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}
                                         : std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 11};
  // Value numbers by record number: a built view orders rows by them, so the expected rows are
  // sorted by this array.
  const int* vno = fx.filter->PV->PIntAr();
  for (const auto& records : fx.sets) {
    auto set = MakeRecordSet(records);
    for (int with_view = 0; with_view < 2; ++with_view) {
      // The second pass attaches a sorted view to the set before searching, so the same searches
      // run over the view; the view is taken off again at the end of the pass.
      if (with_view) {
        auto* view = new TSortedSetArray();
        view->initialize(set.get(), fx.filter.get());
        view->Reclaim();
      }
      for (int base : ops) {
        for (int excl : {0, 0x80}) {
          const int op = base | excl;
          // IS NULL reads no bound, so one pass over from is enough; only between and within pair
          // every bound with every other. Eleven bounds give 121 pairs for those two.
          const int n_from = base == 11 ? 1 : static_cast<int>(fx.bounds.size());
          const int n_to = (base == 1 || base == 5) ? static_cast<int>(fx.bounds.size()) : 1;
          for (int negate = 0; negate < 2; ++negate) {
            for (int i = 0; i < n_from; ++i) {
              for (int j = 0; j < n_to; ++j) {
                const auto& from = fx.bounds[static_cast<size_t>(i)];
                const auto& to = fx.bounds[static_cast<size_t>(j)];
                std::vector<int> want;
                for (int r : records) {
                  // The reference walks the set in its own order, so want starts in set order.
                  if (Selected<T>(fx.values[static_cast<size_t>(r - 1)], op, from, to, negate != 0,
                                  is_string)) {
                    want.push_back(r);
                  }
                }
                // With a view, rows come in value order; stable_sort keeps set order among rows of
                // equal value. Middle and right matches are expected in set order even with a
                // view.
                if (with_view && base != 9 && base != 10) {
                  std::stable_sort(want.begin(), want.end(), [&](int a, int b) { return vno[a] < vno[b]; });
                }
                // Take turns the result set into its list of record numbers for comparison.
                std::vector<int> got =
                    Take(set->SearchByValue(fx.filter.get(), op, T::Ptr(from), T::Ptr(to), negate != 0));
                ASSERT_EQ(got, want) << DescribeSetSearch(op, negate, i, j)
                                     << (with_view ? " with view" : " scan") << ", set of " << records.size();
              }
            }
          }
        }
      }
      // Runs after both passes as well; in the scan pass the set holds no view.
      set->RemoveSortedSet(fx.filter.get());
    }
  }
}

// Sets: all records, all records backwards, and a shuffled part holding repeated values.
std::vector<std::vector<int>> StandardSets(int n, const std::vector<int>& part) {
  std::vector<int> all(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) all[static_cast<size_t>(i)] = i + 1;
  std::vector<int> back(all.rbegin(), all.rend());
  // All records forward, the same backwards, and the caller's shuffled part.
  return {all, back, part};
}

TEST(SetSearch, IntegerColumnWithNulls) {
  Fixture<IntTraits> fx;
  // Records 2 and 6 are NULL, and 5, 10 and 20 repeat; the extremes of int32 sit beside the
  // sentinel.
  fx.values = {5, kIntNull, 10, 20, 5, kIntNull, 7, 20, 3, 10, 5, -4, 2147483647, -2147483647};
  // Bounds include values absent from the column (0, 6, 21), so runs of length zero are tried too.
  fx.bounds = {kIntNull, -2147483647, -4, 0, 3, 5, 6, 10, 20, 21, 2147483647};
  fx.filter = IntFilter(fx.values);
  fx.sets = StandardSets(static_cast<int>(fx.values.size()), {12, 3, 7, 1, 2, 9, 5, 6});
  CheckEverySearch(fx, false);
}

TEST(SetSearch, DoubleColumnWithNulls) {
  Fixture<DoubleTraits> fx;
  // 0 and -0.0 are both present and compare equal under the reference.
  fx.values = {1.5, kDblNull, -2, 3.25, 1.5, 0, kDblNull, 100, -0.0, 3.25};
  fx.bounds = {kDblNull, -3, -2, 0, 1.5, 2, 3.25, 100, 1e9};
  fx.filter = DoubleFilter(fx.values, Q7_TYPE_DATETIME);
  fx.sets = StandardSets(static_cast<int>(fx.values.size()), {10, 2, 4, 7, 1});
  CheckEverySearch(fx, false);
}

TEST(SetSearch, DecimalColumnWithNulls) {
  Fixture<DecimalTraits> fx;
  // DecNan() values are the NULLs here, as IsNull of DecimalTraits tests them.
  fx.values = {Dec(125), DecNan(), Dec(-5), Dec(0), Dec(125), Dec(999), DecNan(), Dec(-5)};
  fx.bounds = {DecNan(), Dec(-6), Dec(-5), Dec(0), Dec(124), Dec(125), Dec(1000)};
  fx.filter = DecimalFilter(fx.values);
  fx.sets = StandardSets(static_cast<int>(fx.values.size()), {8, 2, 1, 5, 3});
  CheckEverySearch(fx, false);
}

TEST(SetSearch, StringColumnWithEmptyTexts) {
  Fixture<StrTraits> fx;
  // Records 2 and 7 hold the empty text; the \xff bytes check that high bytes sort last.
  fx.values = {"ab", "", "abz", "ac", "b", "ab", "", "xyzab", "zab", "a", "ab\xff", "ab\xffq", "abc"};
  fx.bounds = {"", "a", "ab", "abz", "ac", "b", "zz", "ab\xff", "\xff", "z"};
  fx.filter = StrFilter(fx.values);
  fx.sets = StandardSets(static_cast<int>(fx.values.size()), {13, 2, 6, 1, 11, 8, 7});
  CheckEverySearch(fx, true);
}

// A set much smaller than the value list is searched over the value numbers it uses (the scope
// form); the rows are those the reference gives, bounds inside and outside the set alike.
TEST(SetSearch, SmallSetsOfLargeColumns) {
  Fixture<IntTraits> fx;
  // Every 13th row, record 1 among them, is NULL; the others lie in -700 to 799, since (i * 7919)
  // % 1500 runs 0 to 1499.
  for (int i = 0; i < 4000; ++i) fx.values.push_back(i % 13 == 0 ? kIntNull : (i * 7919) % 1500 - 700);
  fx.filter = IntFilter(fx.values);
  std::vector<int> part;
  // k = 0 already gives record 1, so the list holds it at both ends; the second set drops both
  // ends and with them record 1.
  for (int k = 0; k < 30; ++k) part.push_back(1 + (k * 2621) % 4000);
  part.push_back(1);  // a NULL row
  fx.sets = {part, {part.begin() + 1, part.end() - 1}};
  // -701 and 800 lie just outside the range of values.
  fx.bounds = {kIntNull, -701, -700, 0, 799, 800};
  // These bounds are values held by records of the part, so they lie inside the set.
  for (int k : {3, 4, 17})
    fx.bounds.push_back(fx.values[static_cast<size_t>(part[static_cast<size_t>(k)] - 1)]);
  CheckEverySearch(fx, false);

  Fixture<StrTraits> sx;
  for (int i = 0; i < 2000; ++i)
    sx.values.push_back(i % 11 == 0 ? "" : "k" + std::to_string((i * 31) % 1700));
  sx.filter = StrFilter(sx.values);
  std::vector<int> spart;
  for (int k = 0; k < 20; ++k) spart.push_back(1 + (k * 397) % 2000);
  sx.sets = {spart};
  // "k" is a prefix of every non-empty text; "0" sorts before all of them and "z" after.
  sx.bounds = {"", "k", "k1", "k100", "k5", "k9999", "z", "0"};
  CheckEverySearch(sx, true);
}

// The cases the reference is built from, spelled out.
TEST(SetSearch, NamedCases) {
  // Records 1 to 4 hold 5, 10, 20 and NULL.
  auto ints = IntFilter({5, 10, 20, kIntNull});
  auto all = AllRecords(4);
  struct Case {
    const char* what;
    int op;
    int from, to;
    bool negate;
    std::vector<int> want;
  } const cases[] = {
      {"greater or equal 10", 3, 10, 0, false, {2, 3}},
      {"greater than 10", 7, 10, 0, false, {3}},
      {"less or equal 5", 2, 5, 0, false, {1}},
      {"not equal 7", 4, 7, 0, false, {1, 2, 3}},
      {"equal NULL", 0, kIntNull, 0, false, {4}},
      {"equal NULL, NULL-excluding", 128, kIntNull, 0, false, {}},
      {"between 20 and 5", 1, 20, 5, false, {}},
      {"not between 20 and 5", 1, 20, 5, true, {1, 2, 3, 4}},
      {"between NULL and 5", 1, kIntNull, 5, false, {1, 4}},
      {"between NULL and 5, NULL-excluding", 129, kIntNull, 5, false, {}},
      {"not within 5 and 20", 5, 5, 20, true, {1, 3, 4}},
      {"not within 5 and 20, NULL-excluding", 133, 5, 20, true, {1, 3}},
      {"greater or equal NULL", 3, kIntNull, 0, false, {1, 2, 3, 4}},
      {"not equal NULL", 4, kIntNull, 0, false, {1, 2, 3}},
      {"IS NULL", 11, 0, 0, false, {4}},
      {"IS NOT NULL", 11, 0, 0, true, {1, 2, 3}},
      {"IS NULL with bit 0x80", 139, 0, 0, false, {4}},
  };
  for (int with_view = 0; with_view < 2; ++with_view) {
    if (with_view) {
      auto* view = new TSortedSetArray();
      view->initialize(all.get(), ints.get());
      view->Reclaim();
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << (with_view ? " with view" : ""));
      // Bounds go in as the bytes of the int fields; to is 0 where the operator does not read it.
      const char* from = reinterpret_cast<const char*>(&c.from);
      const char* to = reinterpret_cast<const char*>(&c.to);
      std::vector<int> got = Take(all->SearchByValue(ints.get(), c.op, from, to, c.negate));
      std::vector<int> want = c.want;
      // With a view the expected rows are put in value order; the four values differ, so an
      // unstable sort still gives one order.
      if (with_view)
        std::sort(want.begin(), want.end(),
                  [&](int a, int b) { return ints->PV->GetInt(a) < ints->PV->GetInt(b); });
      EXPECT_EQ(got, want);
    }
  }

  // Record 4 holds the empty text.
  auto texts = StrFilter({"ab", "abz", "ac", "", "b"});
  auto five = AllRecords(5);
  struct TextCase {
    const char* what;
    int op;
    const char* from;
    bool negate;
    std::vector<int> want;
  } const text_cases[] = {
      {"left match ab", 8, "ab", false, {1, 2}},
      {"left match empty", 8, "", false, {1, 2, 3, 4, 5}},
      {"not left match empty", 8, "", true, {}},
      {"less or equal empty", 2, "", false, {}},
      {"less or equal empty, bit 0x80", 130, "", false, {4}},
      {"less than b", 6, "b", false, {1, 2, 3, 4}},
      {"middle match b", 9, "b", false, {1, 2, 5}},
      {"right match z", 10, "z", false, {2}},
      {"right match longer than every text", 10, "xabz", false, {}},
  };
  for (const TextCase& c : text_cases) {
    SCOPED_TRACE(c.what);
    // The text cases are searched only without a view, with the one bound passed as both from and
    // to.
    EXPECT_EQ(Take(five->SearchByValue(texts.get(), c.op, c.from, c.from, c.negate)), c.want);
  }
}

using SetSearchErrors = RingTest;

TEST_F(SetSearchErrors, RefusedRequestsCarryTheirMessages) {
  auto ints = IntFilter({1, 2});
  auto texts = StrFilter({"a", "b"});
  auto set = AllRecords(2);
  const int32_t v = 1;
  const char* p = reinterpret_cast<const char*>(&v);
  struct Case {
    TFilter* filter;
    int op;
    const char* ring;
    const char* message;
  } const cases[] = {
      {ints.get(), 12, "SearchByValue|Invalid Parameter : OpeNo", "Unknown operation number: 12"},
      {ints.get(), 140, "SearchByValue|Invalid Parameter : OpeNo", "Unknown operation number: 140"},
      {ints.get(), 8, "SearchByValue|Illegal data type ( Not STRING )",
       "String operation for Integer column is not allowed."},
      {ints.get(), 138, "SearchByValue|Illegal data type ( Not STRING )",
       "String operation for Integer column is not allowed."},
      {texts.get(), 11, "SearchByValue|Illegal data type ( Is STRING )",
       "'IS NULL' operation for String column is not allowd."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    try {
      // The int filter gets an int32 bound and the text filter a text; the result is deleted in
      // case a request is wrongly accepted.
      delete set->SearchByValue(c.filter, c.op, c.filter == ints.get() ? p : "a", p, false);
      ADD_FAILURE() << "accepted";
    } catch (const CQ7Exception& e) {
      EXPECT_EQ(e.ErrorCode(), Q7_ERROR_INVALID_OPERATION);
      EXPECT_STREQ(e.Message(), c.message);
    }
    // Each refusal leaves its own ring entry, read and cleared here before the next case.
    EXPECT_EQ(TakeRing(), c.ring);
  }
  // The view serves only mapped codes; a code that reaches it unmapped is refused.
  auto* view = new TSortedSetArray();
  view->initialize(set.get(), ints.get());
  view->Reclaim();
  EXPECT_THROW(delete view->SearchByValue(3, p, p, false), CQ7Exception);
  EXPECT_EQ(TakeRing(), "SearchByValue|Invalid Parameter : OpeNo");
}

// Set {5, 4, 3, 2, 1} over values {5, NULL, 7, 5, 9}: the list holds 5 twice and an absent 123,
// yet each row appears once, in set order: 5 (9), 4 (5), 1 (5).
TEST(SetSearchNValues, KeepsTheRowsHoldingAnyValueInSetOrder) {
  auto ints = IntFilter({5, kIntNull, 7, 5, 9});
  auto set = MakeRecordSet({5, 4, 3, 2, 1});
  const int32_t present[] = {5, 9, 5, 123};
  EXPECT_EQ(Take(set->SearchByNValues(ints.get(), 4, present)), (std::vector<int>{5, 4, 1}));
  const int32_t absent[] = {6, 8};
  EXPECT_TRUE(Take(set->SearchByNValues(ints.get(), 2, absent)).empty());
  const int32_t null[] = {kIntNull};
  // The NULL sentinel in the list matches the NULL row.
  EXPECT_EQ(Take(set->SearchByNValues(ints.get(), 1, null)), (std::vector<int>{2}));
  EXPECT_TRUE(Take(set->SearchByNValues(ints.get(), 0, present)).empty());
  // A negative count is refused, while a count of 0 gives an empty set.
  EXPECT_THROW(delete set->SearchByNValues(ints.get(), -1, present), CQ7Exception);

  auto texts = StrFilter({"x", "", "y"});
  auto three = AllRecords(3);
  const char* wanted[] = {"y", "", "nope"};
  // Results keep set order, not list order; the empty text matches record 2.
  EXPECT_EQ(Take(three->SearchByNValues(texts.get(), 3, wanted)), (std::vector<int>{2, 3}));
  auto decs = DecimalFilter({Dec(1), Dec(2)});
  auto two = AllRecords(2);
  const Numeric d[] = {Dec(2)};
  EXPECT_EQ(Take(two->SearchByNValues(decs.get(), 1, d)), (std::vector<int>{2}));
  auto dbls = DoubleFilter({0.5, 1.5});
  const double x[] = {1.5, -0.0};
  // -0.0 matches neither 0.5 nor 1.5, so only record 2 comes back.
  EXPECT_EQ(Take(two->SearchByNValues(dbls.get(), 2, x)), (std::vector<int>{2}));
}

// ---- The set object ----

TEST(SetArray, CopiesKeepOrderAndAttributesButNoViews) {
  auto f = IntFilter({1, 2, 3});
  // The set holds a 0 and a negative element besides record numbers.
  auto set = MakeRecordSet({3, 0, 1, -2, 2});
  set->FUserArea[9] = 0x42;
  auto* view = new TSortedSetArray();
  view->initialize(set.get(), f.get());
  // CopyArray keeps every element and the user area, but not the view attached to the source.
  std::unique_ptr<TSetArray> copy(static_cast<TSetArray*>(set->CopyArray()));
  EXPECT_EQ(Elements(copy.get()), (std::vector<int>{3, 0, 1, -2, 2}));
  EXPECT_EQ(copy->FUserArea[9], 0x42);
  EXPECT_TRUE(copy->SortedSets().empty());
  // CopyWithout0 drops both the 0 and the negative element and keeps the order of the rest.
  EXPECT_EQ(Take(set->CopyWithout0()), (std::vector<int>{3, 1, 2}));
  // The source, which still holds the view, reports more memory than the copy.
  EXPECT_GT(set->GetMemSize(), copy->GetMemSize());
  EXPECT_EQ(set->GetSortedSet(f.get()), view);
  set->RemoveSortedSet(f.get());
  // Removing the view takes it off both the set and the filter.
  EXPECT_EQ(set->GetSortedSet(f.get()), nullptr);
  EXPECT_TRUE(f->SortedSets().empty());
}

TEST(SetArray, SearchResultsCarryTheSourceAttributes) {
  auto f = IntFilter({1, 2, 3});
  auto set = AllRecords(3);
  set->FUserArea[0] = 7;
  const int32_t two = 2;
  std::unique_ptr<TSetArray> hit(
      set->SearchByValue(f.get(), 0, reinterpret_cast<const char*>(&two), nullptr, false));
  EXPECT_EQ(hit->FUserArea[0], 7);
  // The result holds no spare room beyond its elements.
  EXPECT_EQ(hit->FAllocSize, hit->FArraySize);
  auto empty = MakeRecordSet({});
  empty->FUserArea[0] = 9;
  std::unique_ptr<TSetArray> none(
      empty->SearchByValue(f.get(), 2, reinterpret_cast<const char*>(&two), nullptr, false));
  // An empty source gives an empty result that still carries the source's attributes.
  EXPECT_EQ(none->FArraySize, 0);
  EXPECT_EQ(none->FUserArea[0], 9);
}

// ---- Sorted views ----

TEST(SortedView, FindsRunsByValue) {
  auto f = IntFilter({30, kIntNull, 10, 30, kIntNull, 20});
  auto set = AllRecords(6);
  auto* view = new TSortedSetArray();
  view->initialize(set.get(), f.get());
  view->Reclaim();
  // The NULLs (records 2 and 5) come first, then 10, 20 and both 30s in record order.
  EXPECT_EQ(Elements(view), (std::vector<int>{2, 5, 3, 6, 1, 4}));
  EXPECT_EQ(view->NullCount(), 2);
  struct Case {
    int32_t v;
    int first, end;
  } const cases[] = {{kIntNull, 0, 2}, {10, 2, 3}, {15, 3, 3}, {30, 4, 6}, {31, 6, 6}, {-5, 2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    int first = -1, end = -1;
    // The end pointer comes before the first pointer in the argument list.
    EXPECT_EQ(FindPosIntOfSortedSet(c.v, view, f.get(), &end, &first), 0);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(end, c.end);
    FindPosIntOfSortedSet(c.v, view, f.get(), nullptr, nullptr);  // null outputs are skipped
  }
  // All rows NULL: a non-NULL value stands after them, the NULL covers them.
  auto nulls = IntFilter({kIntNull, kIntNull});
  auto two = AllRecords(2);
  auto* v2 = new TSortedSetArray();
  v2->initialize(two.get(), nulls.get());
  v2->Reclaim();
  int first = -1, end = -1;
  FindPosIntOfSortedSet(4, v2, nulls.get(), &end, &first);
  EXPECT_EQ(first, 2);
  EXPECT_EQ(end, 2);
  FindPosIntOfSortedSet(kIntNull, v2, nulls.get(), &end, &first);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(end, 2);

  auto texts = StrFilter({"b", "", "a", "b"});
  auto four = AllRecords(4);
  auto* v3 = new TSortedSetArray();
  v3->initialize(four.get(), texts.get());
  v3->Reclaim();
  // Sorted, the texts are "", "a", "b", "b", so "b" runs from 2 to 4.
  EXPECT_EQ(v3->NullCount(), 0);  // the empty text is an ordinary value
  FindPosStrOfSortedSet("b", v3, texts.get(), &end, &first);
  EXPECT_EQ(first, 2);
  EXPECT_EQ(end, 4);
}

TEST(SortedView, RecordRoundTripAndDamagedNullCount) {
  auto f = IntFilter({2, kIntNull, 1});
  auto set = AllRecords(3);
  auto* view = new TSortedSetArray();
  view->initialize(set.get(), f.get());
  view->Reclaim();
  // A zeroed block of 2048 bytes; uint64_t elements give it an 8-byte-aligned start.
  std::vector<uint64_t> block(256, 0);
  auto* bytes = reinterpret_cast<char*>(block.data());
  {
    CMemFile mf(bytes, static_cast<long>(block.size() * 8));
    mf.writeFileHeader();
    view->SaveArray2Mem(&mf);
    const int32_t nulls = view->NullCount();
    // The NULL count follows the saved array, written here by the test itself.
    zpk_write2mem(&mf, &nulls, 4, 1);
  }
  {
    CMemFile mf(bytes, static_cast<long>(block.size() * 8));
    mf.readFileHeader();
    // Reading back from the same bytes restores both the order and the NULL count.
    TSortedSetArray loaded(&mf, nullptr, 0);
    EXPECT_EQ(Elements(&loaded), Elements(view));
    EXPECT_EQ(loaded.NullCount(), 1);
  }
  // The NULL count must describe a prefix of the rows.
  const size_t nulls_at = 256 + 96 + 16;
  // 4 exceeds the 3 rows, so the count cannot describe a prefix and the load throws.
  int32_t bad = 4;
  memcpy(bytes + nulls_at, &bad, 4);
  CMemFile mf(bytes, static_cast<long>(block.size() * 8));
  mf.readFileHeader();
  EXPECT_THROW(TSortedSetArray loaded(&mf, nullptr, 0), CQ7Exception);
}

}  // namespace
