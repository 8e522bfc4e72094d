// The integrated calculator through the real table's entries: each function on a small table,
// NULLs and three-valued logic, conversions, texts with multibyte characters, record and row
// numbers over another set, every parser refusal with its ring entry, the slot and instruction
// limits, and results delivered into the caller's memory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "calc/TCalculator.h"
#include "calc/TIntegratedCalc.h"
#include "integrated_calc_support.h"

namespace {

using icalctest::DecNull;
using icalctest::kDblNull;
using icalctest::kIntNull;
using icalctest::Units;

// Kept as int so it compares directly with the int return codes and ErrorCase::code.
constexpr int kSyntaxError = static_cast<int>(Q7_ERROR_CALC_SYNTAX);
// The row count of the SetUp table, also the default count of every Calc.
constexpr int kCalcRows = 6;

// Six records:
//   A integer  1     2      0      NULL        -3       10
//   B double   0.5   NULL   2      3           -1.5     0
//   D decimal  1.25  2.50   NULL   0.00        -3.75    10.01   (scale 2, ROUNDHALFUP)
//   S text     abc   ""     Hello  日本語x     a"b      xyz
//   T text     b     x      ell    本          "        ""
// and one empty result column per type: RI integer, RD double, RN decimal (scale 3, ROUNDHALFUP),
// RS text.
class IntegratedCalcTest : public icalctest::ICalcTableTest {
 protected:
  // The ring is drained last so that each test's ring checks see only entries raised by its own
  // calls.
  void SetUp() override {
    ICalcTableTest::SetUp();
    NewTable(kCalcRows);
    AddInt("A", {1, 2, 0, kIntNull, -3, 10});
    AddDouble("B", {0.5, kDblNull, 2.0, 3.0, -1.5, 0.0});
    AddDecimal("D", {Units(125), Units(250), DecNull(), Units(0), Units(-375), Units(1001)}, 2,
               Q7_ROUND_HALF_UP);
    AddString("S", {"abc", "", "Hello", "日本語x", "a\"b", "xyz"});
    AddString("T", {"b", "x", "ell", "本", "\"", ""});
    // Each result column's filter id is stored under a letter, which Calc and Result use to pick
    // the target.
    Target('I') = AddTarget("RI", Q7_TYPE_INTEGER);
    Target('D') = AddTarget("RD", Q7_TYPE_DOUBLE);
    Target('N') = AddTarget("RN", Q7_TYPE_DECIMAL, 3, Q7_ROUND_HALF_UP);
    Target('S') = AddTarget("RS", Q7_TYPE_STRING);
    DrainRing();
  }

  // By default the whole table is computed: set 1, from record 1, all six rows.
  int Calc(bool parallel, char target, const std::string& formula, int set = 1, int start = 1,
           int count = kCalcRows) {
    const int filter = Target(target);
    const int rc = parallel ? table_->MppIntegratedCalc(set, filter, start, count, formula.c_str())
                            : table_->IntegratedCalc(set, filter, start, count, formula.c_str());
    // Checked after success and failure alike: the shared ICalc must be cleared once each request
    // ends.
    EXPECT_EQ(ICalc, nullptr) << "the request's calculator is gone";
    return rc;
  }
  std::vector<std::string> Result(char target) { return Column(Target(target)); }

  // The letter is cast to unsigned char so any char indexes 0 to 255; a letter never assigned
  // yields filter id 0.
  int& Target(char c) { return target_[static_cast<unsigned char>(c)]; }
  int target_[256] = {};
};

struct RowCase {
  const char* formula;
  char target;
  std::vector<std::string> want;
};

// Worked rows: "+(@A,*(@B,2))" on row 1 gives 1+0.5*2 = 2 and on row 2 NULL, since B is NULL.
// "/(@A,@B)" on row 6 divides 10 by 0 and gives NULL, and NVL cannot replace a stopped row, so
// "NVL(/(@A,0),-1)" is NULL throughout. LEN counts bytes: "日本語x" is 3*3+1 = 10. $EXTRACT from 0
// for 3 bytes of that text keeps only "日". "@D" into an integer turns 2.50 into 3 and -3.75 into
// -4.
const RowCase kRowCases[] = {
    // arithmetic, NULL in any operand, division by zero stops the row
    {"+(@A,*(@B,2))", 'D', {"2", "NULL", "4", "NULL", "-6", "10"}},
    {"/(@A,@B)", 'D', {"2", "NULL", "0", "NULL", "2", "NULL"}},
    {"NVL(/(@A,0),-1)", 'D', {"NULL", "NULL", "NULL", "NULL", "NULL", "NULL"}},
    {"NVL(@A,-1)", 'D', {"1", "2", "0", "-1", "-3", "10"}},
    {"-(@A,1)", 'I', {"0", "1", "-1", "NULL", "-4", "9"}},
    // three-valued logic
    {"ISNULL(@B)", 'D', {"0", "1", "0", "0", "0", "0"}},
    {"AND(=(@A,2),ISNULL(@B))", 'D', {"0", "1", "0", "0", "0", "0"}},
    {"AND(@A,@B)", 'D', {"1", "NULL", "0", "NULL", "1", "0"}},
    {"OR(>(@A,1),ISNULL(@B))", 'D', {"0", "1", "0", "NULL", "0", "1"}},
    {"NOT(@A)", 'D', {"0", "0", "1", "NULL", "0", "0"}},
    {"NOT(@D)", 'N', {"0.000", "0.000", "NULL", "1.000", "0.000", "0.000"}},
    {"ISNULL(@D)", 'N', {"0.000", "0.000", "1.000", "0.000", "0.000", "0.000"}},
    // conditionals: only the branch taken runs
    {"IF(@A,1,2)", 'D', {"1", "1", "2", "2", "1", "1"}},
    {"if(>(@A,0),@A,0)", 'D', {"1", "2", "0", "0", "0", "10"}},
    {"IF(=(@B,0),-1,/(1,@B))", 'D', {"2", "NULL", "0.5", "0.3333333333", "-0.6666666667", "-1"}},
    // comparisons
    {"<>(@A,2)", 'D', {"1", "0", "1", "NULL", "1", "1"}},
    {"<=(@A,0)", 'D', {"0", "0", "1", "NULL", "1", "0"}},
    {">=(@B,2)", 'D', {"0", "NULL", "1", "1", "0", "0"}},
    {"<(@B,0)", 'D', {"0", "NULL", "0", "0", "1", "0"}},
    {"=(@D,2.5)", 'D', {"0", "1", "NULL", "0", "0", "0"}},
    // rounding of doubles and of decimals (a decimal keeps its scale)
    {"CEIL(@B)", 'D', {"1", "NULL", "2", "3", "-1", "0"}},
    {"FLOOR(@B)", 'D', {"0", "NULL", "2", "3", "-2", "0"}},
    {"ROUND(@B)", 'D', {"1", "NULL", "2", "3", "-1", "0"}},
    {"FLOOR(@D)", 'N', {"1.000", "2.000", "NULL", "0.000", "-4.000", "10.000"}},
    // conversions into the target type
    {"@D", 'I', {"1", "3", "NULL", "0", "-4", "10"}},
    {"+(@D,1)", 'N', {"2.250", "3.500", "NULL", "1.000", "-2.750", "11.010"}},
    {"*(@B,2)", 'N', {"1.000", "NULL", "4.000", "6.000", "-3.000", "0.000"}},
    {"*(@B,5)", 'I', {"3", "NULL", "10", "15", "-7", "0"}},
    // texts: bytes, multibyte characters untouched by UPPER, comparisons as strcmp
    {"LEN($@S)", 'D', {"3", "0", "5", "10", "3", "3"}},
    {"POS($@T,$@S)", 'D', {"1", "-1", "1", "3", "1", "0"}},
    {"EQ($@S,$\"abc\")", 'D', {"1", "0", "0", "0", "0", "0"}},
    {"LT($@S,$@T)", 'D', {"1", "1", "1", "1", "0", "0"}},
    {"GEQ($@S,$@T)", 'D', {"0", "0", "0", "0", "1", "1"}},
    {"NEQ($@T,$\"\")", 'D', {"1", "1", "1", "1", "1", "0"}},
    {"$&($@S,$@T)", 'S', {"abcb", "x", "Helloell", "日本語x本", "a\"b\"", "xyz"}},
    {"$UPPER($@S)", 'S', {"ABC", "", "HELLO", "日本語X", "A\"B", "XYZ"}},
    {"$EXTRACT($@S,0,3)", 'S', {"abc", "", "Hel", "日", "a\"b", "xyz"}},
    {"$EXTRACT($@S,IF(<(@A,0),9,@A),1)", 'S', {"b", "", "H", "", "", ""}},
    {"$IF(ISNULL(@A),$\"none\",$INTTOSTR(@A))", 'S', {"1", "2", "0", "none", "-3", "10"}},
    {"$FLOATTOSTR(@B)", 'S', {"0.500000", "", "2.000000", "3.000000", "-1.500000", "0.000000"}},
    {"$NUMERICTOSTR(@D)", 'S', {"1.25", "2.50", "", "0.00", "-3.75", "10.01"}},
    {"$INTTOSTR(@D)", 'S', {"1", "2", "", "0", "-3", "10"}},
    // a decimal truth value into a text takes the text target's scale 6 in both runs
    {"$NUMERICTOSTR(NOT(@D))", 'S', {"0.000000", "0.000000", "", "1.000000", "0.000000", "0.000000"}},
};

// Every formula runs serially and then in parallel on the same fixture; each run overwrites the
// whole target column, so no earlier case's values remain.
TEST_F(IntegratedCalcTest, EachFunctionPerRowSerialAndParallel) {
  for (const auto& c : kRowCases) {
    for (bool parallel : {false, true}) {
      SCOPED_TRACE(std::string(c.formula) + (parallel ? " parallel" : " serial"));
      // On failure the ring's entries are printed to show why the run was refused.
      ASSERT_EQ(Calc(parallel, c.target, c.formula), 0) << ::testing::PrintToString(DrainRing());
      EXPECT_EQ(Result(c.target), c.want);
    }
  }
}

// Formulas of constants: the same value in every row.
struct ConstCase {
  // The formula, which uses no column, so every row must get the same value.
  const char* formula;
  // Letter of the result column, as in Target.
  char target;
  // The text expected in all six rows.
  const char* want;
};

// Worked cases: "2.5" into an integer gives 3 but "-2.5" gives -2. "-2147483648" parses to
// INT32_MIN, the integer NULL, so it reads as NULL. A doubled quote inside a text literal is one
// character, so LEN of it is 1. EXTRACT's 1.9 and 2.9 act as 1 and 2, giving "bc" from "abcdef".
const ConstCase kConstCases[] = {
    {"/(7,2)", 'D', "3.5"},
    {"2.5", 'I', "3"},
    {"-2.5", 'I', "-2"},
    {"1e10", 'I', "NULL"},
    {"ROUND(2.5)", 'D', "3"},
    {"ROUND(-2.5)", 'D', "-2"},
    {"NVL(-(1,2),0)", 'D', "-1"},
    {"STRTOINT($\"12x\")", 'D', "NULL"},
    {"STRTOINT($\"\")", 'D', "NULL"},
    {"STRTOINT($\"-42\")", 'D', "-42"},
    {"STRTOINT($\"2147483647\")", 'D', "2147483647"},
    {"STRTOINT($\"4294967297\")", 'D', "NULL"},  // not its low 32 bits (1)
    {"STRTOINT($\"-2147483648\")", 'D', "NULL"},
    {"ISNULL(STRTOINT($\"-4294967295\"))", 'D', "1"},
    {"STRTOFLOAT($\"\")", 'D', "NULL"},
    {"STRTOFLOAT($\"2.5e1\")", 'D', "25"},
    {"STRTOFLOAT($\"1.5 \")", 'D', "NULL"},
    {"STRTONUMERIC($\"12.345\")", 'D', "12.345"},
    {"STRTONUMERIC($\"12.345\")", 'N', "12.345"},
    {"STRTONUMERIC($\"1.2.3\")", 'D', "NULL"},
    {"STRTONUMERIC($\"\")", 'D', "NULL"},
    {"+(STRTONUMERIC($\"0.1\"),0.2)", 'N', "0.300"},
    {"POS($\"b\",$\"abc\")", 'D', "1"},
    {"POS($\"q\",$\"abc\")", 'D', "-1"},
    {"LEN($\"\"\"\")", 'D', "1"},
    {"$\"a\"\"b\"", 'S', "a\"b"},
    {"$EXTRACT($\"abcdef\",2,3)", 'S', "cde"},
    {"$EXTRACT($\"abcdef\",4,10)", 'S', "ef"},
    {"$EXTRACT($\"abc\",5,1)", 'S', ""},
    {"$EXTRACT($\"abc\",1,0)", 'S', ""},
    {"$EXTRACT($\"abcdef\",1.9,2.9)", 'S', "bc"},
    {"$INTTOSTR(1e12)", 'S', ""},
    {"$FLOATTOSTR(/(1,0))", 'S', ""},
    {"  +( 1 ,\t2\n)  ", 'D', "3"},
};

// Serial runs only; each case overwrites the double, integer, decimal or text column before it is
// compared.
TEST_F(IntegratedCalcTest, ConstantsAndConversions) {
  for (const auto& c : kConstCases) {
    SCOPED_TRACE(c.formula);
    ASSERT_EQ(Calc(false, c.target, c.formula), 0) << ::testing::PrintToString(DrainRing());
    EXPECT_EQ(Result(c.target), std::vector<std::string>(kCalcRows, c.want));
  }
}

// 4000 + 4000 bytes joined, or an EXTRACT of length 100000, stop at 4095 bytes, while a literal of
// 4096 bytes is refused.
TEST_F(IntegratedCalcTest, StringSlotsAreBoundedAt4095Bytes) {
  const std::string x4000(4000, 'x');
  const std::string y4095(4095, 'y');
  struct Case {
    std::string formula;
    const char* want;
  } cases[] = {
      {"LEN($&($\"" + x4000 + "\",$\"" + x4000 + "\"))", "4095"},
      {"LEN($UPPER($&($\"" + x4000 + "\",$\"" + x4000 + "\")))", "4095"},
      {"LEN($EXTRACT($\"" + y4095 + "\",0,100000))", "4095"},
      {"LEN($\"" + y4095 + "\")", "4095"},
  };
  for (const auto& c : cases) {
    // Only the first 20 characters go into the trace, to keep the multi-kilobyte formulas out of
    // it.
    SCOPED_TRACE(c.formula.substr(0, 20));
    // Run in parallel; the serial refusal is checked after the loop.
    ASSERT_EQ(Calc(true, 'D', c.formula), 0);
    EXPECT_EQ(Result('D'), std::vector<std::string>(kCalcRows, c.want));
  }
  // One more character than a slot holds.
  EXPECT_EQ(Calc(false, 'D', "LEN($\"" + y4095 + "y\")"), static_cast<int>(Q7_ERROR_STRING_SIZE_OVERFLOW));
  // The refusal raises exactly one ring entry.
  EXPECT_EQ(DrainRing(), std::vector<std::string>{"WaitString|Calc Syntax Error ( StringSize Overflow )"});
}

// Position -1 comes from a literal in one formula and, in the other, from row 1, where A - 2 is
// -1; either way the whole run fails.
TEST_F(IntegratedCalcTest, NegativeExtractPositionFailsTheRun) {
  for (const char* formula : {"$EXTRACT($\"abc\",-1,1)", "$EXTRACT($@S,0,-(@A,2))"}) {
    SCOPED_TRACE(formula);
    EXPECT_EQ(Calc(false, 'S', formula), static_cast<int>(Q7_ERROR_OUT_OF_RANGE));
    EXPECT_EQ(Calc(true, 'S', formula), static_cast<int>(Q7_ERROR_OUT_OF_RANGE));
  }
  // No row was written in any of the four runs, so every cell of the text target still reads "".
  EXPECT_EQ(Result('S'), std::vector<std::string>(kCalcRows, "")) << "nothing was written";
}

// The set's rows 1 to 4 are records 5, 2, 6 and 1, and ROWNO counts within the set. From row 2 for
// 3 rows: record 2 at row 2 gives 2*100+2 = 202, record 6 gives 603, and record 1 gives 104.
TEST_F(IntegratedCalcTest, RecordAndRowNumbersOverAnotherSet) {
  const int rows[] = {5, 2, 6, 1};
  const int set = table_->AddSetFromRows(4, rows);
  // Set 1 is the whole table, so a new set must get a larger id.
  ASSERT_GT(set, 1);
  ASSERT_EQ(Calc(false, 'I', "+(*(RECNO,100),rowno)", set, 2, 3), 0);
  // Rows 2..4 of the set are records 2, 6 and 1; the others stay NULL.
  EXPECT_EQ(Result('I'), (std::vector<std::string>{"104", "202", "NULL", "NULL", "NULL", "603"}));
  // The names are not case sensitive ("rowno" worked above). Starting at row 1 adds record 5 at
  // row 1, 501, while records 3 and 4 stay NULL.
  ASSERT_EQ(Calc(true, 'D', "+(*(RECNO,100),ROWNO)", set, 1, 4), 0);
  EXPECT_EQ(Result('D'), (std::vector<std::string>{"104", "202", "NULL", "NULL", "501", "603"}));
}

// Start must be within 1 to 6 and count at least 1 with start+count-1 at most 6, so start 2 with
// count 6 (ending at 7) is refused. An unknown set or filter id gives its own code and two ring
// entries.
TEST_F(IntegratedCalcTest, SetupRefusals) {
  struct Case {
    int set, filter, start, count;
    int code;
    std::vector<std::string> ring;
  } cases[] = {
      {1, Target('D'), 0, 1, Q7_ERROR_OUT_OF_RANGE, {"Setup|Invalid Parameter : FCalStart"}},
      {1, Target('D'), 7, 1, Q7_ERROR_OUT_OF_RANGE, {"Setup|Invalid Parameter : FCalStart"}},
      {1, Target('D'), 1, 0, Q7_ERROR_OUT_OF_RANGE, {"Setup|Invalid Parameter : CalCount"}},
      {1, Target('D'), 2, 6, Q7_ERROR_OUT_OF_RANGE, {"Setup|Invalid Parameter : CalCount"}},
      {99, Target('D'), 1, 1, Q7_ERROR_NO_SUCH_SET, {"SetID2Pos|No Such Set: 99", "GetSet|No Such Set: 99 "}},
      {1, 99, 1, 1, Q7_ERROR_NO_SUCH_FILTER, {"GetFilter|No Such Filter: 99", "Setup|No Such Filter: 99"}},
  };
  for (const auto& c : cases) {
    for (bool parallel : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.set << " " << c.filter << " " << c.start << " " << c.count);
      const int rc = parallel ? table_->MppIntegratedCalc(c.set, c.filter, c.start, c.count, "1")
                              : table_->IntegratedCalc(c.set, c.filter, c.start, c.count, "1");
      EXPECT_EQ(rc, c.code);
      EXPECT_EQ(DrainRing(), c.ring);
      // Each refused setup must still leave no calculator behind.
      EXPECT_EQ(ICalc, nullptr);
    }
  }
}

// Column A is the key of a join to another table, and this table then refuses edits; the serial
// refusal logs nothing, while the parallel one logs one entry.
TEST_F(IntegratedCalcTest, TableReferredByAJoinIsNotEdited) {
  const int other = AddTable("other", 2);
  AddJoin(table_->FTableID, table_->FilterName2ID("A"), other, AddIntFilter(Real(other), "K", {1, 2}));
  // Clears the ring entries raised while building the join.
  DrainRing();
  EXPECT_EQ(Calc(false, 'D', "1"), static_cast<int>(Q7_ERROR_NOT_EDITABLE));
  EXPECT_EQ(DrainRing(), std::vector<std::string>{});
  EXPECT_EQ(Calc(true, 'D', "1"), static_cast<int>(Q7_ERROR_NOT_EDITABLE));
  EXPECT_EQ(DrainRing(),
            std::vector<std::string>{"MppIntegratedCalc|Failed to refere table ( result TableCanEdit )"});
  // Neither refused run wrote to the target.
  EXPECT_EQ(Result('D'), std::vector<std::string>(kCalcRows, "NULL"));
}

// A formula, its target letter, the return code expected and the exact ring entries, in order.
struct ErrorCase {
  const char* formula;
  char target;
  int code;
  std::vector<std::string> ring;
};

// Ring text kept exactly as the parser raises it, and used by several cases.
const char kIncomplete[] = "Calc Syntax Error ( Illegal String: Is imcomplete )";

// Empty or whitespace-only formulas are refused in Parse1 rather than computing nothing. A space
// between a function name and its bracket is refused while a number is awaited. A third argument
// to "-" fails while the closing bracket is awaited. A numeric formula into the text target is
// refused. An unknown column gives NO_SUCH_FILTER with no ring entry.
const ErrorCase kErrorCases[] = {
    // a formula that computes nothing is refused, never reported as success
    {"", 'D', kSyntaxError, {"Parse1|Calc Syntax Error"}},
    {" \t\r\n ", 'D', kSyntaxError, {"Parse1|Calc Syntax Error"}},
    {"", 'S', kSyntaxError, {"Parse1|Calc Syntax Error"}},
    {"+(1,", 'D', kSyntaxError, {"Parse1|Calc Syntax Error"}},
    {"-(1,2,3)",
     'D',
     kSyntaxError,
     {"WaitCloseBlacket|Calc Syntax Error ( Illegal String: No CloseBlacket code )"}},
    {"+(1,2", 'D', kSyntaxError, {std::string("WaitCloseBlacket|") + kIncomplete}},
    {"+(1 2)", 'D', kSyntaxError, {"WaitComma|Calc Syntax Error ( Illegal String: No Comma code )"}},
    {"+(1", 'D', kSyntaxError, {std::string("WaitComma|") + kIncomplete}},
    {"+ (1,2)", 'D', kSyntaxError, {"WaitNumber|Calc Syntax Error"}},
    {"1.2.3", 'D', kSyntaxError, {"WaitNumber|Calc Syntax Error"}},
    {"1e999", 'D', kSyntaxError, {"WaitNumber|Calc Syntax Error"}},
    {"+(,1)", 'D', kSyntaxError, {std::string("WaitNumber|") + kIncomplete}},
    {"FOO(1)", 'D', kSyntaxError, {"WaitNumber|Calc Syntax Error ( Illegal String: No FuncName )"}},
    {"+(1,2) 3", 'D', kSyntaxError, {"Parser|Calc Syntax Error"}},
    {"LEN(abc)", 'D', kSyntaxError, {std::string("WaitString|") + kIncomplete}},
    {"LEN($", 'D', kSyntaxError, {"WaitString|Calc Syntax Error ( Illegal String: No $ code )"}},
    {"LEN($\"abc)", 'D', kSyntaxError, {std::string("WaitString|") + kIncomplete}},
    {"LEN($\"a\nb\")", 'D', kSyntaxError, {std::string("WaitString|") + kIncomplete}},
    {"LEN($UPPER )", 'D', kSyntaxError, {std::string("WaitString|") + kIncomplete}},
    {"LEN($FOO($\"a\"))",
     'D',
     kSyntaxError,
     {"WaitString|Calc Syntax Error ( Illegal String: No FuncName )"}},
    {"@A", 'S', kSyntaxError, {std::string("WaitString|") + kIncomplete}},
    {"@NOPE", 'D', Q7_ERROR_NO_SUCH_FILTER, {}},
    {"LEN($@NOPE)", 'D', Q7_ERROR_NO_SUCH_FILTER, {}},
    {"+(@S,1)", 'D', Q7_ERROR_ILLEGAL_FILTER_TYPE, {"WaitNumber|Calc Syntax Error ( Illegal DataType )"}},
    {"LEN($@A)", 'D', Q7_ERROR_ILLEGAL_FILTER_TYPE, {}},
};

// Both runs of each refusal must give the same code and ring entries.
TEST_F(IntegratedCalcTest, ParserRefusalsWithTheirRingEntries) {
  for (const auto& c : kErrorCases) {
    for (bool parallel : {false, true}) {
      SCOPED_TRACE(std::string("[") + c.formula + (parallel ? "] parallel" : "] serial"));
      EXPECT_EQ(Calc(parallel, c.target, c.formula), c.code);
      EXPECT_EQ(DrainRing(), c.ring);
    }
  }
  // Column D's initial NULLs survive every refused formula.
  EXPECT_EQ(Result('D'), std::vector<std::string>(kCalcRows, "NULL")) << "no refused formula wrote anything";
  // Cleared first, so the check sees only the text left by the next call.
  FPCParseError[0] = '\0';
  Calc(false, 'D', "+(1,2x)");
  EXPECT_STREQ(FPCParseError, "NOT A NUMBER: 2x");
}

// `depth` nested calls of `call` around `leaf`, e.g. NOT(NOT(1)).
std::string Nest(const std::string& open, const std::string& leaf, const std::string& close, int depth) {
  // The open string is repeated depth times, then the leaf, then close depth times: Nest("NOT(",
  // "1", ")", 2) gives "NOT(NOT(1))".
  std::string f;
  for (int i = 0; i < depth; ++i) f += open;
  f += leaf;
  for (int i = 0; i < depth; ++i) f += close;
  return f;
}

// Each successful case is followed by one that is one step larger and refused; the codes tell
// which area ran out.
TEST_F(IntegratedCalcTest, SlotAndInstructionLimits) {
  struct Case {
    std::string formula;
    char target;
    int code;
    std::vector<std::string> ring;
  } cases[] = {
      // 63 calls of one argument: 64 numeric slots and 63 instructions, the most there is room for
      {Nest("NOT(", "1", ")", 63), 'D', 0, {}},
      {Nest("NOT(", "1", ")", 64), 'D', Q7_ERROR_CALC_AREA2_OVERFLOW, {}},
      // each & takes two string slots: 31 of them fit beside the result slot, 32 do not
      {Nest("$&($\"a\",", "$\"b\"", ")", 31), 'S', 0, {}},
      {Nest("$&($\"a\",", "$\"b\"", ")", 32), 'S', Q7_ERROR_CALC_AREA1_OVERFLOW, {}},
      // each IF takes three slots and four instructions: the 16th needs a 64th instruction
      {Nest("IF(1,", "2", ",3)", 15), 'D', 0, {}},
      {Nest("IF(1,", "2", ",3)", 16), 'D', Q7_ERROR_CALC_STACK_OVERFLOW, {"Parse1|Calc Stack Overflow"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.formula.substr(0, 40));
    EXPECT_EQ(Calc(false, c.target, c.formula), c.code);
    EXPECT_EQ(DrainRing(), c.ring);
  }
  // The refused runs wrote nothing, so D keeps 15 nested IF(1,...,3), which is 2, and S keeps 31
  // joined "a"s followed by "b".
  EXPECT_EQ(Result('D'), std::vector<std::string>(kCalcRows, "2"));
  EXPECT_EQ(Result('S'), std::vector<std::string>(kCalcRows, std::string(31, 'a') + "b"));
}

// Record 7 of A is overwritten and the calculation must see the new value, not the stored one.
TEST_F(IntegratedCalcTest, PendingWritesAreReadAsValues) {
  // A small write into a large enough table goes to the filter's pending list first.
  NewTable(200);
  std::vector<int32_t> values(200);
  for (int i = 0; i < 200; ++i) values[static_cast<size_t>(i)] = i;
  const int a = AddInt("A", values);
  const int r = AddTarget("R", Q7_TYPE_INTEGER);
  int32_t fresh = 5000;
  // Writes 5000 over record 7, whose stored value was 6.
  ASSERT_GE(table_->OverWriteEx(1, a, 7, 1, &fresh), 0);
  // Confirms the write is in the pending list and not yet in the stored values.
  ASSERT_NE(table_->GetFilter(a)->TVL, nullptr);
  ASSERT_EQ(table_->IntegratedCalc(1, r, 1, 200, "+(@A,1)"), 0);
  // 5000 + 1 from the pending write; record 8 keeps its stored 7, giving 8.
  EXPECT_EQ(Cell(r, 7), "5001");
  EXPECT_EQ(Cell(r, 8), "8");
}

// Results into caller memory: each type, and texts that need more room than the caller gave.
TEST_F(IntegratedCalcTest, ResultsIntoCallerMemory) {
  // No target filter here: the values land in the caller's array, one per computed row in order,
  // and row 4's NULL A comes back as INT32_MIN.
  int32_t ints[kCalcRows];
  ASSERT_EQ(
      table_->MppIntegratedCalcPtr(1, 1, kCalcRows, "*(@A,2)", Q7_TYPE_INTEGER, ints, sizeof ints, nullptr),
      0);
  EXPECT_EQ(std::vector<int32_t>(ints, ints + kCalcRows), (std::vector<int32_t>{2, 4, 0, kIntNull, -6, 20}));

  double dbls[kCalcRows];
  // From record 2 for 3 rows: the NULL B of record 2 becomes -1, then 2 and 3.
  ASSERT_EQ(table_->MppIntegratedCalcPtr(1, 2, 3, "NVL(@B,-1)", Q7_TYPE_DOUBLE, dbls, sizeof dbls, nullptr),
            0);
  EXPECT_EQ(std::vector<double>(dbls, dbls + 3), (std::vector<double>{-1, 2, 3}));

  // decimals at scale 6, ROUNDHALFUP
  Numeric decs[kCalcRows];
  // 0.5 / 3 = 0.1666... is read at scale 6 with half-up rounding as 0.166667, and the NULL B stays
  // the decimal NULL.
  ASSERT_EQ(
      table_->MppIntegratedCalcPtr(1, 1, kCalcRows, "/(@B,3)", Q7_TYPE_DECIMAL, decs, sizeof decs, nullptr),
      0);
  std::vector<std::string> texts;
  for (const Numeric& d : decs) texts.push_back(icalctest::DecText(d, NumericInfo{6, Q7_ROUND_HALF_UP}));
  EXPECT_EQ(texts,
            (std::vector<std::string>{"0.166667", "NULL", "0.666667", "1.000000", "-0.500000", "0.000000"}));

  // Each row's text is written into the caller's area and its address is placed in addrs.
  const char* formula = "$&($@S,$\"!\")";
  const std::vector<std::string> want = {"abc!", "!", "Hello!", "日本語x!", "a\"b!", "xyz!"};
  size_t need = 0;
  // need counts each text's bytes plus its terminating zero: 5+2+7+12+5+5 = 36, with "日本語x!"
  // taking 11 bytes plus one.
  for (const auto& w : want) need += w.size() + 1;
  // The 16 '#' bytes past need must survive the run, showing nothing is written beyond the size
  // given.
  std::vector<char> area(need + 16, '#');
  char* addrs[kCalcRows] = {};
  ASSERT_EQ(table_->MppIntegratedCalcPtr(1, 1, kCalcRows, formula, Q7_TYPE_STRING, addrs, need, area.data()),
            0);
  for (int i = 0; i < kCalcRows; ++i) {
    EXPECT_GE(addrs[i], area.data());
    EXPECT_LT(addrs[i], area.data() + need);
    EXPECT_EQ(std::string(addrs[i]), want[static_cast<size_t>(i)]);
  }
  EXPECT_EQ(std::string(area.data() + need, 16), std::string(16, '#'));

  // One byte short of need: the run is refused, and the area must stay fully untouched.
  std::vector<char> small(need + 16, '#');
  EXPECT_EQ(
      table_->MppIntegratedCalcPtr(1, 1, kCalcRows, formula, Q7_TYPE_STRING, addrs, need - 1, small.data()),
      static_cast<int>(Q7_ERROR_CALC_OUTPUT_OVERFLOW));
  EXPECT_EQ(std::string(small.data(), small.size()), std::string(small.size(), '#')) << "nothing written";
  EXPECT_EQ(ICalc, nullptr);

  // A type the calculator does not produce, and a refused formula.
  EXPECT_EQ(table_->MppIntegratedCalcPtr(1, 1, kCalcRows, "1", Q7_TYPE_DATE, dbls, sizeof dbls, nullptr),
            static_cast<int>(Q7_ERROR_INNER_ENGINE));
  EXPECT_EQ(table_->MppIntegratedCalcPtr(1, 1, kCalcRows, "", Q7_TYPE_DOUBLE, dbls, sizeof dbls, nullptr),
            kSyntaxError);
}

}  // namespace
