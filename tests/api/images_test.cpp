// Memory images as a host sees them: a table or the whole database in host memory, the engine-held
// table image, tables through the memory stream, the address refusals and the ring entries.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "q7api.h"
#include "tests/support/fork_support.h"

namespace {

using q7host::DrainRing;
using q7host::RingEntry;

// What a host reads back from a table: its counts, its sets and every value of set 1 as text (the
// name is left out: a loaded table takes a name of its own).
struct ImageTableSnapshot {
  int filters = 0;
  int rows = 0;
  int current_set = 0;
  std::vector<std::vector<int>> set_rows;
  std::vector<std::string> values;

  bool operator==(const ImageTableSnapshot&) const = default;
};

ImageTableSnapshot ImageSnapshot(int table) {
  ImageTableSnapshot s;
  _TTableInfo info;
  EXPECT_EQ(RQ7GetTableProperty(table, &info), 0);
  s.filters = info.nFilter;
  s.rows = info.totalRecs;
  s.current_set = RQ7GetCurrentSetID(table);
  std::vector<int> set_ids(static_cast<size_t>(info.nSet) + 1);
  EXPECT_EQ(RQ7GetSetList(table, info.nSet, set_ids.data()), info.nSet);
  for (int k = 0; k < info.nSet; ++k) s.set_rows.push_back(q7host::ReadSet(table, set_ids[k]));
  int filter_ids[512];
  const int n = RQ7GetFilterIDList(table, filter_ids);
  alignas(16) unsigned char raw[4096];
  for (int f = 0; f < n; ++f) {
    for (int row = 1; row <= s.rows; ++row) {
      int type = 0;
      const int size = RQ7GetData1(table, filter_ids[f], 1, row, &type, raw);
      EXPECT_GE(size, 0);
      s.values.push_back(std::to_string(type) + ":" + std::string(reinterpret_cast<char*>(raw), size));
    }
  }
  return s;
}

// A table of every value type with NULLs, and two sets besides set 1.
int BuildImageSales(const std::string& name) {
  const int t = q7host::AddTable(name, 5);
  EXPECT_GT(t, 0);
  EXPECT_GT(q7host::AddIntColumn(t, "qty", {5, q7host::kIntNull, 7, -2, 5}), 0);
  EXPECT_GT(q7host::AddDoubleColumn(t, "price", {1.5, 2.25, q7host::kDoubleNull, -0.5, 1e300}), 0);
  EXPECT_GT(q7host::AddStringColumn(t, "city", {"Oslo", "", "Rome", "Oslo", "Lima"}), 0);
  EXPECT_GT(q7host::AddDoubleColumn(t, "day", {40000, q7host::kDoubleNull, 2, 40000, 2958465}, Q7_TYPE_DATE),
            0);
  EXPECT_GT(q7host::AddDoubleColumn(t, "at", {0.5, 0.25, q7host::kDoubleNull, 0, 0.75}, Q7_TYPE_TIME), 0);
  EXPECT_GT(q7host::AddDoubleColumn(t, "stamp", {40000.5, 1.25, 2, q7host::kDoubleNull, 3}, Q7_TYPE_DATETIME),
            0);
  EXPECT_GT(q7host::AddDecimalColumn(t, "amount",
                                     {q7host::Decimal(1234), q7host::kDecimalNull, q7host::Decimal(-5),
                                      q7host::Decimal(0), q7host::Decimal(99999)},
                                     2),
            0);
  const int picked[] = {4, 2, 5};
  const int set = RQ7AddSetReal(t, 3, picked);
  EXPECT_GT(set, 1);
  EXPECT_GT(RQ7SetNotReal(t, set), set);
  return t;
}

// Host memory at a multiple of 8 (as every image buffer must be), or 4 past one.
class HostBuffer {
 public:
  explicit HostBuffer(size_t bytes) : words_(bytes / 8 + 2, 0) {}
  void* aligned() { return words_.data(); }
  void* misaligned() { return reinterpret_cast<char*>(words_.data()) + 4; }
  unsigned long size() const { return static_cast<unsigned long>((words_.size() - 1) * 8); }

 private:
  std::vector<uint64_t> words_;
};

class MemoryImages : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RQ7ClearDB(), 0);
    DrainRing();
  }
  void TearDown() override {
    RQ7MemStreamClose();
    RQ7FreeMemRealTable();
    RQ7ClearDB();
    DrainRing();
  }
};

TEST_F(MemoryImages, EveryFormRoundTripsEveryValueType) {
  const int t = BuildImageSales("sales");
  const ImageTableSnapshot want = ImageSnapshot(t);

  // A table image in the host's buffer.
  const int64_t bound = RQ7GetRealTableMemSize(t);
  ASSERT_GT(bound, 0);
  HostBuffer buffer(static_cast<size_t>(bound));
  void* end = nullptr;
  ASSERT_EQ(RQ7SaveRealTable2Mem(t, buffer.aligned(), buffer.size(), &end), 0);
  void* read_end = nullptr;
  const int from_image = RQ7LoadRealTableFromMem(buffer.aligned(), &read_end);
  ASSERT_GT(from_image, t);
  // The load's end is the save's, after the trailer: the next image may follow there.
  EXPECT_EQ(read_end, end);
  EXPECT_EQ(ImageSnapshot(from_image), want);

  // The engine-held image, loaded from a copy of the host's own.
  void* held = nullptr;
  unsigned long length = 0;
  ASSERT_EQ(RQ7GetMemRealTable(t, &held, &length), 0);
  ASSERT_NE(held, nullptr);
  HostBuffer copy(length);
  memcpy(copy.aligned(), held, length);
  ASSERT_EQ(RQ7FreeMemRealTable(), 0);
  const int from_held = RQ7LoadMemRealTable(copy.aligned(), length);
  ASSERT_GT(from_held, from_image);
  EXPECT_EQ(ImageSnapshot(from_held), want);

  // The memory stream.
  ASSERT_EQ(RQ7MemStreamOpenWrite(), 0);
  ASSERT_EQ(RQ7SaveRealTableMem(t, 0), 0);
  long stream_size = 0;
  void* stream_bytes = nullptr;
  ASSERT_EQ(RQ7MemStreamGetWriteBuf(&stream_size, &stream_bytes), 0);
  HostBuffer stream(static_cast<size_t>(stream_size));
  memcpy(stream.aligned(), stream_bytes, static_cast<size_t>(stream_size));
  ASSERT_EQ(RQ7MemStreamOpenRead(stream_size, stream.aligned()), 0);
  const int from_stream = RQ7LoadRealTableMem();
  ASSERT_GT(from_stream, from_held);
  EXPECT_EQ(RQ7LoadRealTableMem(), 0);
  EXPECT_EQ(ImageSnapshot(from_stream), want);
  ASSERT_EQ(RQ7MemStreamClose(), 0);

  // The whole database: its tables come back renumbered by position.
  const int tables = RQ7GetNTable();
  std::vector<ImageTableSnapshot> all;
  for (int id : {t, from_image, from_held, from_stream}) all.push_back(ImageSnapshot(id));
  HostBuffer db(static_cast<size_t>(4 * bound));
  ASSERT_EQ(RQ7SaveDB2Mem(db.aligned(), db.size(), &end), 0);
  ASSERT_EQ(RQ7LoadDBFromMem(db.aligned(), &read_end), 0);
  EXPECT_EQ(read_end, end);
  ASSERT_EQ(RQ7GetNTable(), tables);
  for (int id = 1; id <= tables; ++id) EXPECT_EQ(ImageSnapshot(id), all[static_cast<size_t>(id - 1)]) << id;
  EXPECT_EQ(DrainRing(), std::vector<RingEntry>{});
}

TEST_F(MemoryImages, MisalignedBuffersAreRefusedAndChangeNothing) {
  const int t = BuildImageSales("sales");
  const ImageTableSnapshot want = ImageSnapshot(t);
  HostBuffer buffer(1 << 16);
  ASSERT_EQ(RQ7SaveRealTable2Mem(t, buffer.aligned(), buffer.size(), nullptr), 0);
  HostBuffer shifted(1 << 16);
  memcpy(shifted.misaligned(), buffer.aligned(), buffer.size() - 8);

  void* end = nullptr;
  EXPECT_EQ(RQ7SaveRealTable2Mem(t, shifted.misaligned(), buffer.size(), &end), Q7_ERROR_ADDRESS_ALIGNMENT);
  EXPECT_EQ(RQ7SaveDB2Mem(shifted.misaligned(), buffer.size(), &end), Q7_ERROR_ADDRESS_ALIGNMENT);
  EXPECT_EQ(RQ7LoadRealTableFromMem(shifted.misaligned(), &end), Q7_ERROR_ADDRESS_ALIGNMENT);
  EXPECT_EQ(RQ7LoadDBFromMem(shifted.misaligned(), &end), Q7_ERROR_ADDRESS_ALIGNMENT);
  EXPECT_EQ(end, nullptr);
  EXPECT_EQ(DrainRing(), (std::vector<RingEntry>{
                             {"SaveRealTable2Mem", Q7_ERROR_ADDRESS_ALIGNMENT, ""},
                             {"SaveDB2Mem", Q7_ERROR_ADDRESS_ALIGNMENT, ""},
                             {"LoadRealTableFromMem", Q7_ERROR_ADDRESS_ALIGNMENT, ""},
                             {"LoadDBFromMem", Q7_ERROR_ADDRESS_ALIGNMENT, ""},
                         }));
  EXPECT_EQ(RQ7GetNTable(), 1);
  EXPECT_EQ(ImageSnapshot(t), want);
}

TEST_F(MemoryImages, RefusalsAndTheirRingEntries) {
  const int t = BuildImageSales("sales");
  const int missing = t + 5;
  const std::string no_such = "No Such Table: " + std::to_string(missing);
  HostBuffer buffer(1 << 16);
  HostBuffer zeros(1 << 12);
  void* end = nullptr;
  struct Case {
    const char* what;
    std::function<int64_t()> call;
    int64_t code;
    std::vector<RingEntry> ring;
  };
  const Case cases[] = {
      {"no such table",
       [&] { return RQ7SaveRealTable2Mem(missing, buffer.aligned(), buffer.size(), &end); },
       Q7_ERROR_NO_SUCH_TABLE,
       {{"GetTable", Q7_ERROR_NO_SUCH_TABLE, no_such}, {"SaveRealTable2Mem", Q7_ERROR_NO_SUCH_TABLE, ""}}},
      {"buffer too small",
       [&] { return RQ7SaveRealTable2Mem(t, buffer.aligned(), 300, &end); },
       Q7_ERROR_OUT_OF_MEMORY,
       {{"SaveRealTable2Mem", Q7_ERROR_OUT_OF_MEMORY, ""}}},
      {"database buffer too small",
       [&] { return RQ7SaveDB2Mem(buffer.aligned(), 100, &end); },
       Q7_ERROR_OUT_OF_MEMORY,
       {{"SaveDB2Mem", Q7_ERROR_OUT_OF_MEMORY, ""}}},
      {"size of no table",
       [&] { return RQ7GetRealTableMemSize(missing); },
       Q7_ERROR_NO_SUCH_TABLE,
       {{"GetTable", Q7_ERROR_NO_SUCH_TABLE, no_such}}},
      {"held image of no table",
       [&] {
         void* image = &end;
         unsigned long length = 7;
         const int rc = RQ7GetMemRealTable(missing, &image, &length);
         return image == nullptr && length == 0 ? rc : 0;
       },
       Q7_ERROR_NO_SUCH_TABLE,
       {{"GetTable", Q7_ERROR_NO_SUCH_TABLE, no_such}}},
      {"image of another data version",
       [&] { return RQ7LoadRealTableFromMem(zeros.aligned(), &end); },
       Q7_ERROR_UNSUPPORTED_VERSION,
       {{"LoadRealTableFromMem", Q7_ERROR_UNSUPPORTED_VERSION, ""}}},
      {"held image cut short",
       [&] { return RQ7LoadMemRealTable(buffer.aligned(), 600); },
       Q7_ERROR_INVALID_READ_SIZE,
       {}},
      {"no stream to write",
       [&] { return RQ7SaveRealTableMem(t, 0); },
       Q7_ERROR_INVALID_MEMSTREAM,
       {{"SaveBaseInfoMem", Q7_ERROR_INVALID_MEMSTREAM, "Invalid memstreem"},
        {"Q7SaveRealTableMem", Q7_ERROR_INVALID_MEMSTREAM, ""}}},
      {"no stream to read",
       [&] { return RQ7LoadRealTableMem(); },
       Q7_ERROR_INVALID_MEMSTREAM,
       {{"Q7LoadRealTableMem", Q7_ERROR_INVALID_MEMSTREAM, ""}}},
      {"stream table of no table",
       [&] { return RQ7MemStreamOpenWrite() == 0 ? RQ7SaveRealTableMem(missing, 0) : 1; },
       Q7_ERROR_NO_SUCH_TABLE,
       {{"SaveRealTableMem", Q7_ERROR_NO_SUCH_TABLE, no_such + " "}}},
  };
  ASSERT_EQ(RQ7SaveRealTable2Mem(t, buffer.aligned(), buffer.size(), &end), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), c.code);
    EXPECT_EQ(DrainRing(), c.ring);
  }
  EXPECT_EQ(RQ7GetNTable(), 1);
}

TEST_F(MemoryImages, SizesOfImagesAndOfTheDatabase) {
  const int t = BuildImageSales("sales");
  _TTableInfo info;
  ASSERT_EQ(RQ7GetTableProperty(t, &info), 0);
  EXPECT_EQ(RQ7GetRealTableMemSize(t), RQ7GetTableMemorySize(t) + 8 * (2 * info.nFilter + info.nSet) + 4024);
  // No shared-memory image opened or created by this process.
  EXPECT_EQ(RQ7GetTotalMemorySizeWithShared(), RQ7GetTotalMemorySize());

  // A second held image replaces the first; freeing twice is harmless.
  void* first = nullptr;
  void* second = nullptr;
  unsigned long first_length = 0;
  unsigned long second_length = 0;
  ASSERT_EQ(RQ7GetMemRealTable(t, &first, &first_length), 0);
  ASSERT_EQ(RQ7GetMemRealTable(t, &second, &second_length), 0);
  EXPECT_EQ(second_length, first_length);
  EXPECT_GT(RQ7LoadMemRealTable(second, second_length), t);
  EXPECT_EQ(RQ7FreeMemRealTable(), 0);
  EXPECT_EQ(RQ7FreeMemRealTable(), 0);
}

TEST_F(MemoryImages, UnreadableDatabaseImageLeavesAnEmptyDatabase) {
  BuildImageSales("sales");
  HostBuffer zeros(1 << 12);
  void* end = nullptr;
  EXPECT_EQ(RQ7LoadDBFromMem(zeros.aligned(), &end), Q7_ERROR_UNSUPPORTED_VERSION);
  EXPECT_EQ(DrainRing(), (std::vector<RingEntry>{{"LoadDBFromMem", Q7_ERROR_UNSUPPORTED_VERSION, ""}}));
  EXPECT_EQ(RQ7GetNTable(), 0);
  EXPECT_GT(q7host::AddTable("after", 2), 0);
}

// ---- Damaged images ----

// Host memory that ends where the image ends (give or take the padding to a multiple of 8): the
// next page is unreadable, so a load that reads past the image ends its process at once.
class GuardedImage {
 public:
  explicit GuardedImage(const std::string& bytes) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t room = (bytes.size() + 7) / 8 * 8;
    mapped_ = (room + page - 1) / page * page + page;
    base_ = static_cast<char*>(
        mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (base_ == MAP_FAILED) {
      base_ = nullptr;
      return;
    }
    char* guard = base_ + mapped_ - page;
    mprotect(guard, page, PROT_NONE);
    image_ = guard - room;
    memcpy(image_, bytes.data(), bytes.size());
  }
  ~GuardedImage() {
    if (base_ != nullptr) munmap(base_, mapped_);
  }
  GuardedImage(const GuardedImage&) = delete;
  GuardedImage& operator=(const GuardedImage&) = delete;

  void* data() const { return image_; }

 private:
  char* base_ = nullptr;
  size_t mapped_ = 0;
  char* image_ = nullptr;
};

// Runs cases [0, count) in forked children, one child at a time, so that a case that crashes on a
// damaged image is reported rather than ending the test: a child runs the cases from where the
// last one ended and reports each through a pipe once it is done; a case without its report is
// the one its child died in, and the next child goes on after it. A case returns an empty text
// when it held, else what broke. Returns "case: what broke" for each case that broke or crashed.
std::vector<std::string> InChildren(size_t count, const std::function<std::string(size_t)>& run_case) {
  std::vector<std::string> broken;
  size_t next = 0;
  while (next < count) {
    int fds[2];
    if (pipe(fds) != 0) return {"no pipe"};
    fflush(nullptr);
    const pid_t pid = q7test::ForkWhenQuiet();
    if (pid == 0) {
      close(fds[0]);
      for (size_t i = next; i < count; ++i) {
        const std::string line = std::to_string(i) + " " + run_case(i) + "\n";
        if (write(fds[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(2);
      }
      _exit(0);
    }
    close(fds[1]);
    std::string reports;
    char chunk[4096];
    for (;;) {
      const ssize_t n = read(fds[0], chunk, sizeof chunk);
      if (n > 0) {
        reports.append(chunk, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        break;
      }
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    for (size_t at = 0; at < reports.size();) {
      const size_t nl = reports.find('\n', at);
      const std::string line = reports.substr(at, nl - at);
      at = nl + 1;
      const size_t space = line.find(' ');
      next = std::stoul(line.substr(0, space)) + 1;
      if (space + 1 < line.size()) broken.push_back(line.substr(0, space) + ": " + line.substr(space + 1));
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) break;
    broken.push_back(std::to_string(next) + ": " +
                     (WIFSIGNALED(status) ? "crashed, signal " + std::to_string(WTERMSIG(status))
                                          : "child ended with " + std::to_string(WEXITSTATUS(status))));
    ++next;
  }
  return broken;
}

uint64_t LengthWord(const std::string& image) {
  uint64_t word = 0;
  memcpy(&word, image.data() + 8, sizeof word);
  return word;
}

std::string WithLengthWord(std::string image, uint64_t word) {
  memcpy(image.data() + 8, &word, sizeof word);
  return image;
}

enum class ImageKind { kDatabase, kTable };

// Loads the image from memory that ends with it, as the host's calls without a length do: the
// result, and the loaded tables or the refusal's code leave the database usable.
int LoadGuarded(ImageKind load, const std::string& image) {
  GuardedImage memory(image);
  return load == ImageKind::kDatabase ? RQ7LoadDBFromMem(memory.data(), nullptr)
                                      : RQ7LoadRealTableFromMem(memory.data(), nullptr);
}

// Images of a small database: a table of every value type with three sets, and a table of texts.
class DamagedImages : public MemoryImages {
 protected:
  void SetUp() override {
    MemoryImages::SetUp();
    sales_ = BuildImageSales("sales");
    const int names = q7host::AddTable("names", 3);
    ASSERT_GT(q7host::AddStringColumn(names, "who", {"ann", "bo", "cy"}), 0);
    HostBuffer buffer(1 << 16);
    void* end = nullptr;
    ASSERT_EQ(RQ7SaveDB2Mem(buffer.aligned(), buffer.size(), &end), 0);
    // The image's bytes, without the padding up to where the next image may go.
    database_.assign(static_cast<const char*>(buffer.aligned()), static_cast<const char*>(end));
    database_.resize(LengthWord(database_));
    ASSERT_EQ(RQ7SaveRealTable2Mem(sales_, buffer.aligned(), buffer.size(), &end), 0);
    table_.assign(static_cast<const char*>(buffer.aligned()), static_cast<const char*>(end));
    table_.resize(LengthWord(table_));
    snapshot_ = ImageSnapshot(sales_);
    DrainRing();
  }

  const std::string& Image(ImageKind load) const { return load == ImageKind::kDatabase ? database_ : table_; }

  int sales_ = 0;
  std::string database_;
  std::string table_;
  ImageTableSnapshot snapshot_;
};

// Every word after the header raised, one at a time, by a little and by a lot (a count, a length,
// an ID or a value): each load gives a code or a database that can be used, and reads nothing past
// the image, which ends where the host's memory does.
TEST_F(DamagedImages, RaisedWordsGiveACodeOrALoadAndNeverACrash) {
  for (ImageKind load : {ImageKind::kDatabase, ImageKind::kTable}) {
    SCOPED_TRACE(load == ImageKind::kDatabase ? "RQ7LoadDBFromMem" : "RQ7LoadRealTableFromMem");
    const std::string& intact = Image(load);
    struct Raise {
      size_t at;
      uint32_t by;
    };
    std::vector<Raise> raises;
    for (size_t at = 256; at + 4 <= intact.size(); at += 4) {
      for (uint32_t by : {1u, 0x10000u, 0x40000000u}) raises.push_back({at, by});
    }
    const std::vector<std::string> broken = InChildren(raises.size(), [&](size_t i) -> std::string {
      std::string damaged = intact;
      uint32_t word;
      memcpy(&word, damaged.data() + raises[i].at, 4);
      word += raises[i].by;
      memcpy(damaged.data() + raises[i].at, &word, 4);
      const int rc = LoadGuarded(load, damaged);
      if (rc > 0 && load == ImageKind::kDatabase) return "result " + std::to_string(rc);
      // Whatever loaded is usable, and goes again.
      if (RQ7GetNTable() > 0) ImageSnapshot(1);
      RQ7ClearDB();
      DrainRing();
      return "";
    });
    for (const std::string& b : broken) {
      const Raise& r = raises[std::stoul(b)];
      ADD_FAILURE() << "word at " << r.at << " raised by " << r.by << ": " << b;
    }
  }
}

// An image's header holds its length, and a load without a length reads within it: an image cut
// anywhere and its word set to the cut is refused with a code, reading nothing past the cut. An
// image with 0 there, as images written before the word were, loads as before.
TEST_F(DamagedImages, TheLengthWordBoundsTheLoad) {
  EXPECT_EQ(LengthWord(database_), database_.size());
  EXPECT_EQ(LengthWord(table_), table_.size());
  void* held = nullptr;
  unsigned long held_size = 0;
  ASSERT_EQ(RQ7GetMemRealTable(sales_, &held, &held_size), 0);
  EXPECT_EQ(LengthWord(std::string(static_cast<const char*>(held), held_size)), held_size);

  for (ImageKind load : {ImageKind::kDatabase, ImageKind::kTable}) {
    SCOPED_TRACE(load == ImageKind::kDatabase ? "RQ7LoadDBFromMem" : "RQ7LoadRealTableFromMem");
    const std::string& intact = Image(load);
    // A table image's record ends before its trailer, whose last word says where.
    int64_t record = static_cast<int64_t>(intact.size());
    if (load == ImageKind::kTable) memcpy(&record, intact.data() + intact.size() - 8, 8);
    std::vector<size_t> cuts;
    for (size_t cut = 256; cut < static_cast<size_t>(record); cut += 4) cuts.push_back(cut);
    const std::vector<std::string> broken = InChildren(cuts.size(), [&](size_t i) -> std::string {
      const std::string cut = WithLengthWord(intact.substr(0, cuts[i]), cuts[i]);
      const int tables = RQ7GetNTable();
      const int rc = LoadGuarded(load, cut);
      std::string broke;
      if (rc >= 0) broke = "loaded: " + std::to_string(rc);
      const int after = RQ7GetNTable();
      if (after != (load == ImageKind::kDatabase ? 0 : tables)) broke += " tables " + std::to_string(after);
      DrainRing();
      return broke;
    });
    for (const std::string& b : broken) ADD_FAILURE() << "cut at " << cuts[std::stoul(b)] << ": " << b;

    // Without the word the image loads as it did.
    ASSERT_EQ(RQ7ClearDB(), 0);
    const int rc = LoadGuarded(load, WithLengthWord(intact, 0));
    ASSERT_GE(rc, 0);
    EXPECT_EQ(ImageSnapshot(load == ImageKind::kDatabase ? sales_ : rc), snapshot_);
    EXPECT_EQ(DrainRing(), std::vector<RingEntry>{});
  }
}

// A length word above where its image's reader stops (by 8, by 64, by 2^40) is damage: each load
// refuses it with a code and adds nothing (the database load leaves an empty database), so that no
// host places the next image by it (nor does the held image's load, given the whole buffer), and
// the table image saved after it in the same buffer still loads at its own place. With the word intact (a
// database with a join too), each load's *end is where that next image was saved.
TEST_F(DamagedImages, LengthWordAboveTheImageIsRefused) {
  const int key[] = {1, 0};
  ASSERT_GT(RQ7AddJoinTable("j", 0, sales_, -1, key, sales_, -1, key), 0);
  HostBuffer buffer(1 << 16);
  void* end = nullptr;
  ASSERT_EQ(RQ7SaveDB2Mem(buffer.aligned(), buffer.size(), &end), 0);
  std::string with_join(static_cast<const char*>(buffer.aligned()), static_cast<const char*>(end));
  with_join.resize(LengthWord(with_join));
  DrainRing();

  struct Case {
    const char* what;
    ImageKind load;
    const std::string* image;
    uint64_t raise;
  };
  std::vector<Case> cases;
  for (uint64_t raise : {uint64_t{0}, uint64_t{8}, uint64_t{64}, uint64_t{1} << 40}) {
    cases.push_back({"database", ImageKind::kDatabase, &database_, raise});
    cases.push_back({"table", ImageKind::kTable, &table_, raise});
  }
  cases.push_back({"database with a join", ImageKind::kDatabase, &with_join, 0});
  cases.push_back({"database with a join", ImageKind::kDatabase, &with_join, 8});
  const std::vector<std::string> broken = InChildren(cases.size(), [&](size_t i) -> std::string {
    const Case& c = cases[i];
    // The image, then the table image where a save after it would go; memory ends with the second.
    const std::string& first = *c.image;
    const size_t next_at = (first.size() + 7) / 8 * 8;
    std::string both = WithLengthWord(first, LengthWord(first) + c.raise);
    both.resize(next_at, '\0');
    both += table_;
    GuardedImage memory(both);
    if (memory.data() == nullptr) return "no memory";
    char* const start = static_cast<char*>(memory.data());
    const int tables = RQ7GetNTable();
    void* end = nullptr;
    const int rc =
        c.load == ImageKind::kDatabase ? RQ7LoadDBFromMem(start, &end) : RQ7LoadRealTableFromMem(start, &end);
    std::string broke;
    if (c.raise == 0) {
      if (rc < 0) broke += " intact image refused: " + std::to_string(rc);
      if (end != start + next_at) broke += " *end off by " + std::to_string(static_cast<char*>(end) - start);
    } else {
      if (rc != Q7_ERROR_INVALID_READ_SIZE) broke += " result " + std::to_string(rc);
      // The held image's road, given the whole buffer, takes the word alike.
      const int held = c.load == ImageKind::kTable ? RQ7LoadMemRealTable(start, both.size()) : rc;
      if (held != Q7_ERROR_INVALID_READ_SIZE) broke += " held load " + std::to_string(held);
      const int want_tables = c.load == ImageKind::kDatabase ? 0 : tables;
      if (RQ7GetNTable() != want_tables) broke += " tables " + std::to_string(RQ7GetNTable());
      // A host that took the load for good loads the next image at its *end.
      if (rc >= 0 && end != nullptr)
        broke += " next at *end: " + std::to_string(RQ7LoadRealTableFromMem(end, nullptr));
    }
    const int next = RQ7LoadRealTableFromMem(start + next_at, nullptr);
    if (next <= 0) {
      broke += " next image refused: " + std::to_string(next);
    } else if (!(ImageSnapshot(next) == snapshot_)) {
      broke += " next image differs";
    }
    DrainRing();
    return broke;
  });
  for (const std::string& b : broken) {
    const Case& c = cases[std::stoul(b)];
    ADD_FAILURE() << c.what << ", word raised by " << c.raise << ": " << b;
  }
}

// A length word below where the load's reading ends cuts the image short, though the whole image
// lies in the host's memory: the load refuses where its reading meets the cut, with
// Q7_ERROR_INVALID_READ_SIZE or (within an array or text area) Q7_ERROR_ILLEGAL_ARRAY_DATA, and adds
// nothing. The one such word that cannot be told: a table image's lowered by exactly its trailer,
// which says what a save without room for the trailer writes; it loads, its *end 16 bytes before
// the save's.
TEST_F(DamagedImages, LengthWordBelowTheImageIsRefusedButForTheTrailer) {
  int64_t record = 0;
  memcpy(&record, table_.data() + table_.size() - 8, 8);
  for (ImageKind load : {ImageKind::kDatabase, ImageKind::kTable}) {
    SCOPED_TRACE(load == ImageKind::kDatabase ? "RQ7LoadDBFromMem" : "RQ7LoadRealTableFromMem");
    const std::string& intact = Image(load);
    const uint64_t trailer = load == ImageKind::kTable ? intact.size() - static_cast<uint64_t>(record) : 0;
    // Byte by byte over the last 64 bytes (the trailer and the last units), a word at a time before.
    std::vector<uint64_t> lowerings;
    for (uint64_t by = 1; by + 256 <= intact.size(); by += by < 64 ? 1 : 4) lowerings.push_back(by);
    const std::vector<std::string> broken = InChildren(lowerings.size(), [&](size_t i) -> std::string {
      const uint64_t by = lowerings[i];
      GuardedImage memory(WithLengthWord(intact, intact.size() - by));
      if (memory.data() == nullptr) return "no memory";
      char* const start = static_cast<char*>(memory.data());
      const int tables = RQ7GetNTable();
      void* end = nullptr;
      const int rc =
          load == ImageKind::kDatabase ? RQ7LoadDBFromMem(start, &end) : RQ7LoadRealTableFromMem(start, &end);
      std::string broke;
      if (by == trailer) {
        if (rc <= 0) broke += " refused: " + std::to_string(rc);
        if (end != start + intact.size() - 16)
          broke += " *end at " + std::to_string(static_cast<char*>(end) - start);
      } else {
        if (rc != Q7_ERROR_INVALID_READ_SIZE && rc != Q7_ERROR_ILLEGAL_ARRAY_DATA)
          broke += " result " + std::to_string(rc);
        if (RQ7GetNTable() != (load == ImageKind::kDatabase ? 0 : tables))
          broke += " tables " + std::to_string(RQ7GetNTable());
      }
      DrainRing();
      return broke;
    });
    for (const std::string& b : broken)
      ADD_FAILURE() << "word lowered by " << lowerings[std::stoul(b)] << ":" << b.substr(b.find(':') + 1);
  }
}

// A save into a buffer too small for its image leaves a partial image, and every load refuses it
// with a code (the two without a length, and the held image's given the save's size), reading
// nothing past the bytes the save was given (the host's memory ends there): a buffer below the
// header, a header alone, and cuts within and at the end of the body. After the refusals the engine
// goes on as before.
TEST_F(DamagedImages, PartialImagesOfAFailedSaveAreRefused) {
  // A table image's record ends before its trailer, which a buffer may have no room for.
  int64_t record = 0;
  memcpy(&record, table_.data() + table_.size() - 8, 8);
  struct Case {
    ImageKind save;
    size_t size;
  };
  std::vector<Case> cases;
  for (ImageKind save : {ImageKind::kDatabase, ImageKind::kTable}) {
    const size_t whole = save == ImageKind::kDatabase ? database_.size() : static_cast<size_t>(record);
    for (size_t size :
         {size_t{16}, size_t{128}, size_t{256}, size_t{264}, whole / 16 * 8, (whole - 1) / 8 * 8})
      cases.push_back({save, size});
  }
  const std::vector<std::string> broken = InChildren(cases.size(), [&](size_t i) -> std::string {
    const Case& c = cases[i];
    // The database the images above were written from, with the sales table first.
    HostBuffer start(database_.size());
    memcpy(start.aligned(), database_.data(), database_.size());
    if (RQ7LoadDBFromMem(start.aligned(), nullptr) != 0) return "the database does not load";
    const int sales = 1;
    GuardedImage memory(std::string(c.size, '\0'));
    if (memory.data() == nullptr) return "no memory";
    const int saved = c.save == ImageKind::kDatabase
                          ? RQ7SaveDB2Mem(memory.data(), c.size, nullptr)
                          : RQ7SaveRealTable2Mem(sales, memory.data(), c.size, nullptr);
    std::string broke;
    if (saved != Q7_ERROR_OUT_OF_MEMORY) broke += " saved " + std::to_string(saved);
    const int table = RQ7LoadRealTableFromMem(memory.data(), nullptr);
    if (table != Q7_ERROR_INVALID_READ_SIZE) broke += " table load " + std::to_string(table);
    const int held = RQ7LoadMemRealTable(memory.data(), c.size);
    if (held != Q7_ERROR_INVALID_READ_SIZE) broke += " held load " + std::to_string(held);
    if (RQ7GetNTable() != 2) broke += " tables " + std::to_string(RQ7GetNTable());
    const int database = RQ7LoadDBFromMem(memory.data(), nullptr);
    if (database != Q7_ERROR_INVALID_READ_SIZE) broke += " database load " + std::to_string(database);
    if (RQ7GetNTable() != 0) broke += " tables after " + std::to_string(RQ7GetNTable());
    // The engine goes on: a new table goes through a whole image and back.
    const int again = BuildImageSales("again");
    HostBuffer whole(1 << 16);
    if (RQ7SaveRealTable2Mem(again, whole.aligned(), whole.size(), nullptr) != 0 ||
        RQ7LoadRealTableFromMem(whole.aligned(), nullptr) <= again)
      broke += " no round trip after";
    DrainRing();
    return broke;
  });
  for (const std::string& b : broken) {
    const Case& c = cases[std::stoul(b)];
    ADD_FAILURE() << (c.save == ImageKind::kDatabase ? "database" : "table") << " saved into " << c.size
                  << ": " << b;
  }
}

// The array records of an image, found by their fixed layout: type at 0, unit at 72, count at 80,
// capacity (int64) at 88, from an 8-aligned start.
struct ArrayAt {
  size_t at;
  int32_t type;
  int32_t count;
};

std::vector<ArrayAt> ArrayRecords(const std::string& image) {
  const auto i32 = [&](size_t at) {
    int32_t v = 0;
    memcpy(&v, image.data() + at, 4);
    return v;
  };
  std::vector<ArrayAt> found;
  for (size_t at = 256; at + 96 <= image.size(); at += 8) {
    const int32_t type = i32(at);
    const int32_t unit = i32(at + 72);
    const int32_t count = i32(at + 80);
    int64_t capacity = 0;
    memcpy(&capacity, image.data() + at + 88, 8);
    const bool fits = (type == Q7_TYPE_INTEGER && unit == 4) || (type == 3 && unit == 8) ||
                      (type == Q7_TYPE_STRING && unit == 8) || (type == Q7_TYPE_DECIMAL && unit == 16);
    if (!fits || count < 0 || capacity < count) continue;
    found.push_back({at, type, count});
    at += 88 + static_cast<size_t>(unit) * static_cast<size_t>(count);
    at = at / 8 * 8;
  }
  return found;
}

// An image without the length word is bounded by its counts alone: a count that disagrees with
// the counts read before it (with its capacity raised alike, so that the record stays whole) is
// refused before the elements it counts are read, wherever the host's memory ends. A value list
// is not bounded by the rows: a list that two columns of a table borrow is stored whole.
TEST_F(DamagedImages, ImagesWithoutTheWordRefuseCountsBeyondTheirRows) {
  ASSERT_EQ(RQ7ClearDB(), 0);
  const int t = q7host::AddTable("t", 5);
  ASSERT_GT(q7host::AddStringColumn(t, "city", {"Oslo", "", "Rome", "Oslo", "Lima"}), 0);
  const int picked[] = {4, 2, 5};
  ASSERT_EQ(RQ7AddSetReal(t, 3, picked), 2);
  HostBuffer buffer(1 << 14);
  void* end = nullptr;
  ASSERT_EQ(RQ7SaveRealTable2Mem(t, buffer.aligned(), buffer.size(), &end), 0);
  const std::string table = WithLengthWord(
      std::string(static_cast<const char*>(buffer.aligned()), static_cast<const char*>(end)), 0);
  ASSERT_EQ(RQ7SaveDB2Mem(buffer.aligned(), buffer.size(), &end), 0);
  const std::string database = WithLengthWord(
      std::string(static_cast<const char*>(buffer.aligned()), static_cast<const char*>(end)), 0);

  // Set 1 (5 rows), set 2, the column's value numbers (rows + 1) and its value list.
  const std::vector<ArrayAt> arrays = ArrayRecords(table);
  ASSERT_EQ(arrays.size(), 4u);
  EXPECT_EQ(arrays[0].count, 5);
  EXPECT_EQ(arrays[1].count, 3);
  EXPECT_EQ(arrays[2].count, 6);
  EXPECT_EQ(arrays[3].type, Q7_TYPE_STRING);
  struct Case {
    const char* what;
    ImageKind load;
    size_t at;       // the count (int32)
    size_t also_at;  // the capacity (int64), or 0
    int64_t value;
  };
  const int64_t kHuge = 0x10000000;
  const std::vector<Case> cases = {
      {"set 2 above the rows", ImageKind::kTable, arrays[1].at + 80, arrays[1].at + 88, kHuge},
      {"set 2 one above the rows", ImageKind::kTable, arrays[1].at + 80, arrays[1].at + 88, 6},
      {"value numbers above rows + 1", ImageKind::kTable, arrays[2].at + 80, arrays[2].at + 88, kHuge},
      // The database image: its table count at 280, the issued table ID (1) at 272.
      {"table count above the issued ID", ImageKind::kDatabase, 280, 0, 10000},
  };
  const std::vector<std::string> broken = InChildren(cases.size(), [&](size_t i) -> std::string {
    const Case& c = cases[i];
    std::string damaged = c.load == ImageKind::kDatabase ? database : table;
    const int32_t count = static_cast<int32_t>(c.value);
    memcpy(damaged.data() + c.at, &count, 4);
    if (c.also_at != 0) memcpy(damaged.data() + c.also_at, &c.value, 8);
    const int rc = LoadGuarded(c.load, damaged);
    DrainRing();
    return rc == Q7_ERROR_ILLEGAL_ARRAY_DATA ? "" : "result " + std::to_string(rc);
  });
  for (const std::string& b : broken) ADD_FAILURE() << cases[std::stoul(b)].what << ": " << b;

  // Intact, both load from memory that ends with them.
  EXPECT_GT(LoadGuarded(ImageKind::kTable, table), t);
  EXPECT_EQ(LoadGuarded(ImageKind::kDatabase, database), 0);
  EXPECT_EQ(RQ7GetNTable(), 1);
  EXPECT_EQ(DrainRing(), std::vector<RingEntry>{});

  // One joined row whose two columns borrow the master's list of six keys.
  ASSERT_EQ(RQ7ClearDB(), 0);
  const int master = q7host::AddTable("m", 6);
  const int slave = q7host::AddTable("s", 1);
  ASSERT_GT(q7host::AddIntColumn(master, "k", {1, 2, 3, 4, 5, 6}), 0);
  ASSERT_GT(q7host::AddIntColumn(slave, "k", {3}), 0);
  const int keys[] = {1, 0};
  const int join = RQ7AddJoinTable("j", 0, master, 1, keys, slave, 1, keys);
  ASSERT_GT(join, 0);
  const int twice[] = {1, 1, 0};
  const int real = RQ7ConvertJoinToReal("r", join, 1, 0, 0, twice, 1);
  ASSERT_GT(real, join);
  ASSERT_EQ(RQ7SaveRealTable2Mem(real, buffer.aligned(), buffer.size(), &end), 0);
  const std::string shared = WithLengthWord(
      std::string(static_cast<const char*>(buffer.aligned()), static_cast<const char*>(end)), 0);
  const int loaded = LoadGuarded(ImageKind::kTable, shared);
  ASSERT_GT(loaded, real);
  EXPECT_EQ(ImageSnapshot(loaded), ImageSnapshot(real));
  EXPECT_EQ(DrainRing(), std::vector<RingEntry>{});
}

// ---- Images one after another ----

// Images saved one after another into one buffer, each at the *end of the save before, load one
// after another, each at the *end of the load before. A load's *end is its save's, a multiple of 8
// from the buffer's start, and every image holds the bytes it holds when saved alone.
TEST_F(MemoryImages, ImagesFollowOneAnotherInOneBuffer) {
  BuildImageSales("sales");
  const int names = q7host::AddTable("names", 3);
  ASSERT_GT(q7host::AddStringColumn(names, "who", {"ann", "bo", "c"}), 0);
  // The database as its image gives it back: tables 1 and 2.
  HostBuffer first(1 << 16);
  ASSERT_EQ(RQ7SaveDB2Mem(first.aligned(), first.size(), nullptr), 0);
  ASSERT_EQ(RQ7LoadDBFromMem(first.aligned(), nullptr), 0);
  ASSERT_EQ(RQ7GetNTable(), 2);
  const ImageTableSnapshot want[] = {ImageSnapshot(1), ImageSnapshot(2)};

  enum Kind { kDatabase, kTable1, kTable2 };  // the two tables by their IDs
  const auto save = [](Kind kind, void* at, unsigned long size, void** end) {
    return kind == kDatabase ? RQ7SaveDB2Mem(at, size, end) : RQ7SaveRealTable2Mem(kind, at, size, end);
  };
  std::string alone[3];
  for (Kind kind : {kDatabase, kTable1, kTable2}) {
    HostBuffer buffer(1 << 16);
    ASSERT_EQ(save(kind, buffer.aligned(), buffer.size(), nullptr), 0);
    alone[kind].assign(static_cast<const char*>(buffer.aligned()), 256);
    alone[kind].assign(static_cast<const char*>(buffer.aligned()), LengthWord(alone[kind]));
  }
  // The texts make the database image end off a multiple of 8: the next image needs the padding.
  ASSERT_NE(alone[kDatabase].size() % 8, 0u);

  const std::vector<std::vector<Kind>> sequences = {
      {kDatabase, kTable1},          {kTable1, kTable2},
      {kTable2, kDatabase},          {kDatabase, kDatabase, kTable2},
      {kTable1, kTable1, kDatabase},
  };
  for (const std::vector<Kind>& sequence : sequences) {
    std::string trace;
    for (Kind kind : sequence) trace += kind == kDatabase ? " database" : " table";
    SCOPED_TRACE(trace);
    ASSERT_EQ(RQ7LoadDBFromMem(first.aligned(), nullptr), 0);
    HostBuffer buffer(1 << 17);
    char* const start = static_cast<char*>(buffer.aligned());
    std::vector<void*> saved_ends;
    void* at = start;
    for (Kind kind : sequence) {
      const unsigned long room = buffer.size() - static_cast<unsigned long>(static_cast<char*>(at) - start);
      void* end = nullptr;
      ASSERT_EQ(save(kind, at, room, &end), 0);
      EXPECT_EQ(std::string(static_cast<const char*>(at), alone[kind].size()), alone[kind]);
      EXPECT_EQ((static_cast<char*>(end) - start) % 8, 0);
      saved_ends.push_back(end);
      at = end;
    }
    at = start;
    for (size_t i = 0; i < sequence.size(); ++i) {
      void* end = nullptr;
      if (sequence[i] == kDatabase) {
        ASSERT_EQ(RQ7LoadDBFromMem(at, &end), 0);
        ASSERT_EQ(RQ7GetNTable(), 2);
        EXPECT_EQ(ImageSnapshot(1), want[0]);
        EXPECT_EQ(ImageSnapshot(2), want[1]);
      } else {
        const int id = RQ7LoadRealTableFromMem(at, &end);
        ASSERT_GT(id, 2);
        EXPECT_EQ(ImageSnapshot(id), want[sequence[i] - 1]);
      }
      EXPECT_EQ(end, saved_ends[i]) << i;
      at = end;
    }
  }
  EXPECT_EQ(DrainRing(), std::vector<RingEntry>{});

  // A buffer that ends within the padding: the save's *end is the buffer's end, never past it.
  ASSERT_EQ(RQ7LoadDBFromMem(first.aligned(), nullptr), 0);
  HostBuffer exact(alone[kDatabase].size());
  void* end = nullptr;
  ASSERT_EQ(RQ7SaveDB2Mem(exact.aligned(), alone[kDatabase].size(), &end), 0);
  EXPECT_EQ(end, static_cast<char*>(exact.aligned()) + alone[kDatabase].size());
}
// A null buffer is refused as a misaligned one is, before anything is read or written:
// Q7_ERROR_INVALID_PARAMETER and one entry under the operation's name, *end untouched, the
// database as it was; the held image's load refuses it too, whatever size it is given, without an
// entry as its refusals have none. Each call runs in a child, so that one that reads or writes
// through the null shows as a failure of its own.
TEST_F(MemoryImages, NullBuffersAreRefusedAndChangeNothing) {
  const int t = BuildImageSales("sales");
  const ImageTableSnapshot want = ImageSnapshot(t);
  DrainRing();
  struct Case {
    const char* what;
    std::function<int(void**)> call;
    const char* ring;  // null: no entry
  };
  const Case cases[] = {
      {"RQ7SaveRealTable2Mem", [t](void** end) { return RQ7SaveRealTable2Mem(t, nullptr, 1 << 16, end); },
       "SaveRealTable2Mem"},
      {"RQ7SaveRealTable2Mem, below a header",
       [t](void** end) { return RQ7SaveRealTable2Mem(t, nullptr, 100, end); }, "SaveRealTable2Mem"},
      {"RQ7SaveDB2Mem", [](void** end) { return RQ7SaveDB2Mem(nullptr, 1 << 16, end); }, "SaveDB2Mem"},
      {"RQ7SaveDB2Mem, below a header", [](void** end) { return RQ7SaveDB2Mem(nullptr, 100, end); },
       "SaveDB2Mem"},
      {"RQ7LoadRealTableFromMem", [](void** end) { return RQ7LoadRealTableFromMem(nullptr, end); },
       "LoadRealTableFromMem"},
      {"RQ7LoadDBFromMem", [](void** end) { return RQ7LoadDBFromMem(nullptr, end); }, "LoadDBFromMem"},
      {"RQ7LoadMemRealTable", [](void**) { return RQ7LoadMemRealTable(nullptr, 1 << 16); }, nullptr},
      {"RQ7LoadMemRealTable, below a header", [](void**) { return RQ7LoadMemRealTable(nullptr, 100); },
       nullptr},
  };
  const std::vector<std::string> broken = InChildren(std::size(cases), [&](size_t i) -> std::string {
    const Case& c = cases[i];
    int mark = 0;
    void* end = &mark;
    const int rc = c.call(&end);
    std::string broke;
    if (rc != Q7_ERROR_INVALID_PARAMETER) broke += " result " + std::to_string(rc);
    if (end != &mark) broke += " *end written";
    std::vector<RingEntry> ring;
    if (c.ring != nullptr) ring.push_back({c.ring, Q7_ERROR_INVALID_PARAMETER, "Invalid Parameter : Memory"});
    if (DrainRing() != ring) broke += " other ring entries";
    if (RQ7GetNTable() != 1 || !(ImageSnapshot(t) == want)) broke += " database changed";
    return broke;
  });
  for (const std::string& b : broken)
    ADD_FAILURE() << cases[std::stoul(b)].what << ":" << b.substr(b.find(':') + 1);
}
}  // namespace
