// Every writer of a file a host names, in one list: the puts, the saves, the exports, the catalogs,
// the checked import's correction log, the catalog message log, the registry's dump and its setup.
// The tests that hold a promise for all of them (tests/api/host_targets_test.cpp,
// tests/api/write_signals_test.cpp) take their writers from here, so that a writer added to the
// engine joins every such test once it is added here.
//
// Header only; the tests see the engine through the C header alone.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host_test_support.h"
#include "q7api.h"

namespace q7host {

// The tables the writers write: a small one (its exports are one part), a large one (its exports
// go in parts wherever the machine has several workers) and a join of the large one with itself.
struct WriterTables {
  int small = 0;
  int large = 0;
  int join = 0;
};

// A table of `rows` rows with two integer columns: K, the row's number from 0, and V, values in no
// order. Its ID, or the first negative code a call answered.
inline int WriterTable(const char* name, int rows) {
  const int table = AddTable(name, rows);
  if (table <= 0) return table;
  std::vector<int32_t> keys(static_cast<size_t>(rows));
  std::vector<int32_t> values(static_cast<size_t>(rows));
  for (int i = 0; i < rows; ++i) {
    keys[static_cast<size_t>(i)] = i;
    values[static_cast<size_t>(i)] = i * 7919 % 100003;
  }
  const int key = AddIntColumn(table, "K", keys);
  if (key <= 0) return key;
  const int value = AddIntColumn(table, "V", values);
  return value <= 0 ? value : table;
}

// The tables the writers write, made in the database: S of 3,000 rows, T of 140,000 (two parts
// wherever the machine has several workers) and J, S joined with itself. Each an ID, or the first
// negative code a call answered.
inline WriterTables MakeWriterTables() {
  WriterTables t;
  t.small = WriterTable("S", 3000);
  t.large = WriterTable("T", 140000);
  const int key[] = {1, 0};
  t.join = RQ7AddJoinTable("J", 0, t.small, -1, key, t.small, -1, key);
  return t;
}

// Makes path a mount point (bound onto itself, in a mount namespace of the calling process's own),
// so that its name cannot be removed while it stays what it is (see HostWriter::removes_name):
// false when not permitted.
inline bool PinName(const std::string& path) {
  if (unshare(CLONE_NEWNS) != 0) return false;
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  return mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

// The kinds of writer, in the order HostWriters lists them: a test may take them one kind at a time.
enum class WriterFamily {
  kExports,
  kCatalogs,
  kPuts,
  kSaves,
  kLogs,      // the correction logs and the message logs
  kRegistry,  // the registry's dump and its setup
};

// What a writer answers.
enum class WriterAnswer {
  kZero,          // 0, or failure_code when a write fails
  kPositive,      // a new table's ID or a count of rows, or failure_code when a write fails
  kIdWhatever,    // a new table's ID whether or not its log could be written (the log is a report)
  kCodeWhatever,  // failure_code, for a call that fails and logs why, whether or not its log could be written
};

struct HostWriter {
  const char* what = "";
  WriterFamily family = WriterFamily::kExports;
  // The file it writes in the directory it is given (its target).
  std::string file;
  // Writes dir/name (name: file, or any other name for the writers that take one; the others write
  // file whatever the name); inputs is a folder of the caller's for what the writer reads, and for
  // the files it writes elsewhere (a catalog's data file).
  std::function<int(const std::string& dir, const std::string& name, const std::string& inputs)> call;
  // Makes what the writer reads: in dir (where it must sit beside the target) or in inputs.
  std::function<void(const std::string& dir, const std::string& inputs)> prepare;
  WriterAnswer answer = WriterAnswer::kZero;
  int failure_code = Q7_ERROR_ILLEGAL_FILE_NAME;
  // Writes a pipe at its target's name (else it refuses one, or never writes a named file).
  bool pipes = true;
  // Replaces its target: a failed write leaves an old one as it was (else it writes in place).
  bool replaces = true;
  // Its target is the largest file it writes, so that a file-size limit at the target's size is
  // the only limit it meets.
  bool target_is_largest = true;
  // Writes the same bytes every run (no date or time in them).
  bool same_bytes = true;
  // Needs the shared-table registry set up (by the host, before the call).
  bool needs_registry = false;
  // Writes the registry itself (in /dev/shm), not a named file: file is empty.
  bool is_registry = false;
  // Other files it writes in dir (the checked import's scheme log beside its data log).
  std::vector<std::string> also;
  // Removes its target's name before it writes (the catalog imports' message log): a pipe there is
  // written only where the name cannot be removed, which a test arranges (a mount point) or skips.
  bool removes_name = false;
};

using WriterCall =
    std::function<int(const std::string& dir, const std::string& name, const std::string& inputs)>;
using WriterPrepare = std::function<void(const std::string& dir, const std::string& inputs)>;

inline HostWriter MakeWriter(const char* what, std::string file, WriterCall call, WriterPrepare prepare) {
  HostWriter w;
  w.what = what;
  w.file = std::move(file);
  w.call = std::move(call);
  w.prepare = std::move(prepare);
  return w;
}

// A save's name without its extension, which the save adds.
inline std::string Stem(const std::string& name) { return name.substr(0, name.rfind('.')); }

inline void WriteInputFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The exports of table (and of the join): every form.
inline std::vector<HostWriter> ExportWriters(int table, int join) {
  auto with_format = [](const std::string& inputs) { return inputs + "/fmt.txt"; };
  auto format_file = [](const std::string&, const std::string& inputs) {
    WriteInputFile(inputs + "/fmt.txt", "V\t2\tROUNDUP\n");
  };
  HostWriter csv = MakeWriter(
      "RQ7ExportAsCSV", "out.csv",
      [table](const std::string& d, const std::string& n, const std::string&) {
        return RQ7ExportAsCSV(table, -1, nullptr, -1, -1, '/', d.c_str(), n.c_str());
      },
      nullptr);
  HostWriter tab = MakeWriter(
      "RQ7ExportAsTAB", "out.csv",
      [table](const std::string& d, const std::string& n, const std::string&) {
        return RQ7ExportAsTAB(table, -1, nullptr, -1, -1, '/', d.c_str(), n.c_str());
      },
      nullptr);
  HostWriter csv_f = MakeWriter(
      "RQ7ExportAsCSVwithF", "out.csv",
      [table, with_format](const std::string& d, const std::string& n, const std::string& inputs) {
        return RQ7ExportAsCSVwithF(table, -1, nullptr, -1, -1, '-', d.c_str(), n.c_str(),
                                   with_format(inputs).c_str());
      },
      format_file);
  HostWriter tab_f = MakeWriter(
      "RQ7ExportAsTABwithF", "out.csv",
      [table, with_format](const std::string& d, const std::string& n, const std::string& inputs) {
        return RQ7ExportAsTABwithF(table, -1, nullptr, -1, -1, '-', d.c_str(), n.c_str(),
                                   with_format(inputs).c_str());
      },
      format_file);
  HostWriter of_join = MakeWriter(
      "RQ7ExportAsCSV of a join", "out.csv",
      [join](const std::string& d, const std::string& n, const std::string&) {
        return RQ7ExportAsCSV(join, -1, nullptr, -1, -1, '/', d.c_str(), n.c_str());
      },
      nullptr);
  return {csv, tab, csv_f, tab_f, of_join};
}

// Every writer of a file a host names, with the tables it writes.
inline std::vector<HostWriter> HostWriters(const WriterTables& t) {
  std::vector<HostWriter> writers = ExportWriters(t.small, t.join);
  // The writers added since the last call are of the family f.
  size_t family_start = 0;
  const auto family = [&writers, &family_start](WriterFamily f) {
    for (; family_start < writers.size(); ++family_start) writers[family_start].family = f;
  };
  HostWriter in_parts = ExportWriters(t.large, t.join)[0];
  in_parts.what = "RQ7ExportAsCSV in parts";
  writers.push_back(in_parts);
  family(WriterFamily::kExports);

  // The catalog and its data file: each the target in turn, the other in inputs.
  const int small = t.small;
  HostWriter catalog = MakeWriter(
      "RQ7SaveAsCatalogEx, the catalog", "cat.txt",
      [small](const std::string& d, const std::string& n, const std::string& inputs) {
        int all[3] = {-1, -1, -1};
        return RQ7SaveAsCatalogEx(small, 1, all, 0, -1, -1, '/', d.c_str(), n.c_str(), inputs.c_str(),
                                  "data.csv");
      },
      nullptr);
  catalog.target_is_largest = false;
  writers.push_back(catalog);
  writers.push_back(MakeWriter(
      "RQ7SaveAsCatalogEx, the data file", "data.csv",
      [small](const std::string& d, const std::string& n, const std::string& inputs) {
        int all[3] = {-1, -1, -1};
        return RQ7SaveAsCatalogEx(small, 1, all, 0, -1, -1, '/', inputs.c_str(), "cat.txt", d.c_str(),
                                  n.c_str());
      },
      nullptr));
  // The forms without Ex write their data file as SrcData.dat beside the catalog: with the catalog
  // the target, the data file is written too; with the data file the target, the catalog is cat.txt
  // beside it. The withF forms read their format file from inputs.
  const auto format_in = [](const std::string&, const std::string& inputs) {
    WriteInputFile(inputs + "/fmt.txt", "V\t2\tROUNDUP\n");
  };
  HostWriter plain_catalog = MakeWriter(
      "RQ7SaveAsCatalog, the catalog", "cat.txt",
      [small](const std::string& d, const std::string& n, const std::string&) {
        int all[3] = {-1, -1, -1};
        return RQ7SaveAsCatalog(small, 1, all, 0, -1, -1, '/', d.c_str(), n.c_str());
      },
      nullptr);
  plain_catalog.target_is_largest = false;
  plain_catalog.also = {"SrcData.dat"};
  writers.push_back(plain_catalog);
  HostWriter plain_data = MakeWriter(
      "RQ7SaveAsCatalog, the data file", "SrcData.dat",
      [small](const std::string& d, const std::string&, const std::string&) {
        int all[3] = {-1, -1, -1};
        return RQ7SaveAsCatalog(small, 1, all, 0, -1, -1, '/', d.c_str(), "cat.txt");
      },
      nullptr);
  plain_data.also = {"cat.txt"};
  writers.push_back(plain_data);
  HostWriter with_f_catalog = MakeWriter(
      "RQ7SaveAsCatalogwithF, the catalog", "cat.txt",
      [small](const std::string& d, const std::string& n, const std::string& inputs) {
        int all[3] = {-1, -1, -1};
        return RQ7SaveAsCatalogwithF(small, 1, all, 1, -1, -1, '/', d.c_str(), n.c_str(),
                                     (inputs + "/fmt.txt").c_str());
      },
      format_in);
  with_f_catalog.target_is_largest = false;
  with_f_catalog.also = {"SrcData.dat"};
  writers.push_back(with_f_catalog);
  HostWriter with_f_data = MakeWriter(
      "RQ7SaveAsCatalogwithF, the data file", "SrcData.dat",
      [small](const std::string& d, const std::string&, const std::string& inputs) {
        int all[3] = {-1, -1, -1};
        return RQ7SaveAsCatalogwithF(small, 1, all, 1, -1, -1, '/', d.c_str(), "cat.txt",
                                     (inputs + "/fmt.txt").c_str());
      },
      format_in);
  with_f_data.also = {"cat.txt"};
  writers.push_back(with_f_data);
  HostWriter with_f_ex_catalog = MakeWriter(
      "RQ7SaveAsCatalogwithFEx, the catalog", "cat.txt",
      [small](const std::string& d, const std::string& n, const std::string& inputs) {
        int all[3] = {-1, -1, -1};
        return RQ7SaveAsCatalogwithFEx(small, 1, all, 0, -1, -1, '/', d.c_str(), n.c_str(),
                                       (inputs + "/fmt.txt").c_str(), inputs.c_str(), "data.csv");
      },
      format_in);
  with_f_ex_catalog.target_is_largest = false;
  writers.push_back(with_f_ex_catalog);
  writers.push_back(MakeWriter(
      "RQ7SaveAsCatalogwithFEx, the data file", "data.csv",
      [small](const std::string& d, const std::string& n, const std::string& inputs) {
        int all[3] = {-1, -1, -1};
        return RQ7SaveAsCatalogwithFEx(small, 1, all, 0, -1, -1, '/', inputs.c_str(), "cat.txt",
                                       (inputs + "/fmt.txt").c_str(), d.c_str(), n.c_str());
      },
      format_in));
  family(WriterFamily::kCatalogs);

  // The puts: more than a pipe holds, so that a reader that takes a page and leaves fails them.
  static const std::string kPut = [] {
    std::string bytes(200000, 'p');
    for (size_t i = 0; i < bytes.size(); i += 61) bytes[i] = '\n';
    return bytes;
  }();
  writers.push_back(MakeWriter(
      "RQ7BrowserPutFile", "put.txt",
      [](const std::string& d, const std::string& n, const std::string&) {
        return RQ7BrowserPutFile((d + "/" + n).c_str(), static_cast<int>(kPut.size()), kPut.data());
      },
      nullptr));
  writers.push_back(MakeWriter(
      "RQ7BrowserPutFileEx replacing", "put.txt",
      [](const std::string& d, const std::string& n, const std::string&) {
        return RQ7BrowserPutFileEx((d + "/" + n).c_str(), static_cast<int>(kPut.size()), 1, kPut.data());
      },
      nullptr));
  HostWriter appending = MakeWriter(
      "RQ7BrowserPutFileEx appending", "put.txt",
      [](const std::string& d, const std::string& n, const std::string&) {
        return RQ7BrowserPutFileEx((d + "/" + n).c_str(), static_cast<int>(kPut.size()), 0, kPut.data());
      },
      nullptr);
  appending.replaces = false;
  writers.push_back(appending);
  family(WriterFamily::kPuts);

  // The saves: they refuse a pipe.
  HostWriter save_db = MakeWriter(
      "RQ7SaveDBAs", "db.Q7D",
      [](const std::string& d, const std::string& n, const std::string&) {
        return RQ7SaveDBAs(d.c_str(), Stem(n).c_str());
      },
      nullptr);
  save_db.pipes = false;
  save_db.same_bytes = false;
  writers.push_back(save_db);
  HostWriter save_table = MakeWriter(
      "RQ7SaveRealTableAs", "S.Q7T",
      [small](const std::string& d, const std::string& n, const std::string&) {
        return RQ7SaveRealTableAs(d.c_str(), Stem(n).c_str(), small);
      },
      nullptr);
  save_table.pipes = false;
  save_table.same_bytes = false;
  writers.push_back(save_table);
  // The saves under the table's own name, in the previous file version, and of the database where
  // it was last loaded from: each as its neighbour above.
  const auto add_save = [&writers](const char* what, std::string file, WriterCall call,
                                   WriterPrepare prepare) {
    HostWriter save = MakeWriter(what, std::move(file), std::move(call), std::move(prepare));
    save.pipes = false;
    save.same_bytes = false;
    writers.push_back(save);
  };
  add_save(
      "RQ7SaveRealTable", "S.Q7T",
      [small](const std::string& d, const std::string&, const std::string&) {
        return RQ7SaveRealTable(d.c_str(), small);
      },
      nullptr);
  add_save(
      "RQ7SaveRealTableAsOldVer", "S.Q7T",
      [small](const std::string& d, const std::string& n, const std::string&) {
        return RQ7SaveRealTableAsOldVer(d.c_str(), Stem(n).c_str(), small, 24);
      },
      nullptr);
  add_save(
      "RQ7SaveRealTableOldVer", "S.Q7T",
      [small](const std::string& d, const std::string&, const std::string&) {
        return RQ7SaveRealTableOldVer(d.c_str(), small, 24);
      },
      nullptr);
  add_save(
      "RQ7SaveDBAsOldVer", "db.Q7D",
      [](const std::string& d, const std::string& n, const std::string&) {
        return RQ7SaveDBAsOldVer(d.c_str(), Stem(n).c_str(), 24);
      },
      nullptr);
  // The place RQ7SaveDB writes is named by loading the database through a link in dir to its save in
  // inputs: the link takes no room where the target is, which a full file system's cell fills only
  // later, and a database saved there first would not fit. (Where this fails, RQ7SaveDB answers that
  // it has no place.)
  add_save(
      "RQ7SaveDB", "db.Q7D",
      [](const std::string&, const std::string&, const std::string&) { return RQ7SaveDB(); },
      [](const std::string& d, const std::string& inputs) {
        const std::string link = d + "/db.Q7D";
        if (RQ7SaveDBAs(inputs.c_str(), "db") == 0 &&
            symlink((inputs + "/db.Q7D").c_str(), link.c_str()) == 0)
          RQ7LoadDB(d.c_str(), "db");
        unlink(link.c_str());
      });
  // Into the host's own file, which must exist: written in place.
  HostWriter save2 = MakeWriter(
      "RQ7SaveRealTable2", "own.bin",
      [small](const std::string& d, const std::string& n, const std::string&) {
        return RQ7SaveRealTable2((d + "/" + n).c_str(), 0, &small, nullptr);
      },
      [](const std::string& d, const std::string&) { WriteInputFile(d + "/own.bin", ""); });
  save2.pipes = false;
  save2.replaces = false;
  save2.same_bytes = false;
  writers.push_back(save2);
  family(WriterFamily::kSaves);

  // The checked import's data log, beside its scheme log: 4,000 values that do not convert.
  HostWriter checked = MakeWriter(
      "RQ7AddCatalogFileChecker, the data log", "goods_data.txt",
      [](const std::string& d, const std::string&, const std::string& inputs) {
        return RQ7AddCatalogFileChecker(d.c_str(), "cat.txt", inputs.c_str(), "data.csv", "goods");
      },
      [](const std::string& d, const std::string& inputs) {
        WriteInputFile(d + "/cat.txt", "//CSV\nI\t4\tA\n");
        std::string bad;
        for (int i = 0; i < 4000; ++i) bad += "x\n";
        WriteInputFile(inputs + "/data.csv", bad);
      });
  checked.answer = WriterAnswer::kIdWhatever;
  checked.same_bytes = false;  // it names the source's folder, which differs
  checked.also = {"cat.txt", "goods_scheme.txt"};
  writers.push_back(checked);

  // The catalog message log of an import whose one bad value it reports.
  HostWriter message_log = MakeWriter(
      "RQ7AddCatalogFile, the message log", "catalog_err_log.txt",
      [](const std::string& d, const std::string&, const std::string&) {
        return RQ7AddCatalogFile(d.c_str(), "cat.txt");
      },
      [](const std::string& d, const std::string&) {
        WriteInputFile(d + "/cat.txt", "//CSV\n//ERROR\tCONTINUE\nI\t4\tK\n");
        WriteInputFile(d + "/SrcData.dat", "1\nx\n2\n");
      });
  message_log.answer = WriterAnswer::kPositive;
  message_log.removes_name = true;
  message_log.same_bytes = false;  // its banner has the time
  message_log.replaces = false;
  message_log.also = {"cat.txt", "SrcData.dat"};
  writers.push_back(message_log);

  // The single-thread append's message log: its one bad value is 4,000 bytes, so that its line
  // passes 4 KiB and leaves in a write of its own, which blocks in a full pipe.
  auto appended_to = std::make_shared<int>(0);
  HostWriter append_log = MakeWriter(
      "RQ7AppendCatalogFile on one thread, the message log", "catalog_err_log.txt",
      [appended_to](const std::string& d, const std::string&, const std::string&) {
        return RQ7AppendCatalogFile(*appended_to, 1, 2, d.c_str(), "cat.txt");
      },
      [appended_to](const std::string& d, const std::string&) {
        WriteInputFile(d + "/cat.txt", "//CSV\n//ERROR\tCONTINUE\nI\t4\tK\n");
        WriteInputFile(d + "/SrcData.dat", "1\n2\n");
        *appended_to = RQ7AddCatalogFile(d.c_str(), "cat.txt");
        WriteInputFile(d + "/SrcData.dat", "1\n" + std::string(4000, 'x') + "\n");
      });
  append_log.answer = WriterAnswer::kPositive;
  append_log.removes_name = true;
  append_log.same_bytes = false;  // its banner has the time
  append_log.replaces = false;
  append_log.also = {"cat.txt", "SrcData.dat"};
  writers.push_back(append_log);

  // The single-thread appends' message logs of many reports, more than a pipe holds: each report is
  // a line of its own, written while the import runs (not gathered as the parallel road's are), so
  // that a reader who leaves after the first ones meets every later line.
  constexpr int kReportedRows = 3000;
  static const std::string kReportedValues = [] {
    std::string text;
    for (int i = 0; i < kReportedRows; ++i) text += "x\n";
    return text;
  }();
  static const std::string kGoodValues = [] {
    std::string text;
    for (int i = 0; i < kReportedRows; ++i) text += "1\n";
    return text;
  }();
  auto reported_to = std::make_shared<int>(0);
  // A table of kReportedRows rows, and the catalog of the append (with its log's directive).
  const auto reported_table = [reported_to](const std::string& d, const std::string& catalog) {
    WriteInputFile(d + "/cat.txt", "//CSV\n//ERROR\tCONTINUE\nI\t4\tK\n");
    WriteInputFile(d + "/SrcData.dat", kGoodValues);
    *reported_to = RQ7AddCatalogFile(d.c_str(), "cat.txt");
    WriteInputFile(d + "/cat.txt", catalog);
  };
  // The catalog's directives are read in capitals.
  HostWriter named_log = MakeWriter(
      "RQ7AppendCatalogFile on one thread, 3,000 reports into its //ERRORLOG", "REPORTS.TXT",
      [reported_to](const std::string& d, const std::string&, const std::string&) {
        return RQ7AppendCatalogFile(*reported_to, 1, kReportedRows, d.c_str(), "cat.txt");
      },
      [reported_table](const std::string& d, const std::string&) {
        reported_table(d, "//CSV\n//ERROR\tCONTINUE\n//ERRORLOG\tREPORTS.TXT\nI\t4\tK\n");
        WriteInputFile(d + "/SrcData.dat", kReportedValues);
      });
  named_log.answer = WriterAnswer::kPositive;
  named_log.removes_name = true;
  named_log.same_bytes = false;  // its banner has the time
  named_log.replaces = false;
  // The table's own import wrote the default log.
  named_log.also = {"cat.txt", "SrcData.dat", "catalog_err_log.txt"};
  writers.push_back(named_log);
  HostWriter ex2_log = MakeWriter(
      "RQ7AppendCatalogFileEx2 on one thread, 3,000 reports into the message log", "catalog_err_log.txt",
      [reported_to](const std::string& d, const std::string&, const std::string& inputs) {
        return RQ7AppendCatalogFileEx2(*reported_to, 1, kReportedRows, d.c_str(), "cat.txt", inputs.c_str(),
                                       "values.dat");
      },
      [reported_table](const std::string& d, const std::string& inputs) {
        reported_table(d, "//CSV\n//ERROR\tCONTINUE\nI\t4\tK\n");
        WriteInputFile(inputs + "/values.dat", kReportedValues);
      });
  ex2_log.answer = WriterAnswer::kPositive;
  ex2_log.removes_name = true;
  ex2_log.same_bytes = false;  // its banner has the time
  ex2_log.replaces = false;
  ex2_log.also = {"cat.txt", "SrcData.dat"};
  writers.push_back(ex2_log);

  // The import on the worker pool: every worker's reports go through the one open of the log. A bad
  // value in every 7th of 20,000 lines, so that every worker has some and the log passes what a pipe
  // holds once a page is taken.
  static const std::string kPoolValues = [] {
    std::string text;
    for (int i = 1; i <= 20000; ++i) text += (i % 7 == 0 ? "bad" : "") + std::to_string(i) + "\n";
    return text;
  }();
  HostWriter pool_log = MakeWriter(
      "RQ7AddCatalogFileEx2 on the worker pool, the message log", "catalog_err_log.txt",
      [](const std::string& d, const std::string&, const std::string& inputs) {
        return RQ7AddCatalogFileEx2(d.c_str(), "cat.txt", inputs.c_str(), "values.dat", "pool");
      },
      [](const std::string& d, const std::string& inputs) {
        WriteInputFile(d + "/cat.txt", "//CSV\n//ERROR\tCONTINUE\nI\t8\tK\n");
        WriteInputFile(inputs + "/values.dat", kPoolValues);
      });
  pool_log.answer = WriterAnswer::kPositive;
  pool_log.removes_name = true;
  pool_log.same_bytes = false;  // its banner has the time
  pool_log.replaces = false;
  pool_log.also = {"cat.txt"};
  writers.push_back(pool_log);
  // The append on the worker pool (rows -1) writes its log the same way, into a table of one row.
  auto pooled_to = std::make_shared<int>(0);
  HostWriter pool_append_log = MakeWriter(
      "RQ7AppendCatalogFileEx2 on the worker pool, the message log", "catalog_err_log.txt",
      [pooled_to](const std::string& d, const std::string&, const std::string& inputs) {
        return RQ7AppendCatalogFileEx2(*pooled_to, -1, -1, d.c_str(), "cat.txt", inputs.c_str(),
                                       "values.dat");
      },
      [pooled_to](const std::string& d, const std::string& inputs) {
        WriteInputFile(d + "/cat.txt", "//CSV\n//ERROR\tCONTINUE\nI\t8\tK\n");
        WriteInputFile(inputs + "/one.dat", "1\n");
        *pooled_to = RQ7AddCatalogFileEx2(d.c_str(), "cat.txt", inputs.c_str(), "one.dat", "pooled");
        WriteInputFile(inputs + "/values.dat", kPoolValues);
      });
  pool_append_log.answer = WriterAnswer::kPositive;
  pool_append_log.removes_name = true;
  pool_append_log.same_bytes = false;  // its banner has the time
  pool_append_log.replaces = false;
  pool_append_log.also = {"cat.txt"};
  writers.push_back(pool_append_log);

  // The message log of a column file that is missing, in the working directory: a log that is a
  // pipe is written there (the call answers the missing file's code either way). Each of its lines
  // is written under two guards against the write signals, one in the other.
  const int column_table = t.small;
  HostWriter column_log = MakeWriter(
      "RQ7AddRealFilter2 of a missing file, the message log", "catalog_err_log.txt",
      [column_table](const std::string& d, const std::string&, const std::string&) {
        if (chdir(d.c_str()) != 0) return 0;
        return RQ7AddRealFilter2(column_table, 1024, "f", Q7_TYPE_INTEGER, 3, 0, d.c_str(), "missing");
      },
      nullptr);
  column_log.answer = WriterAnswer::kCodeWhatever;
  column_log.same_bytes = false;  // its banner has the time
  column_log.replaces = false;
  writers.push_back(column_log);
  family(WriterFamily::kLogs);

  // The registry's dump, and the registry itself.
  HostWriter dump = MakeWriter(
      "RQ7ShmDumpSMCS", "dump.bin",
      [](const std::string& d, const std::string& n, const std::string&) {
        return RQ7ShmDumpSMCS((d + "/" + n).c_str());
      },
      nullptr);
  dump.needs_registry = true;
  dump.same_bytes = false;  // the registry's stamp
  writers.push_back(dump);
  HostWriter setup = MakeWriter(
      "RQ7ShmSetup", "",
      [](const std::string&, const std::string&, const std::string&) { return RQ7ShmSetup(4); }, nullptr);
  setup.is_registry = true;
  setup.pipes = false;
  setup.answer = WriterAnswer::kZero;
  setup.failure_code = 0;  // any code: the sizing and mapping failures have several
  writers.push_back(setup);
  family(WriterFamily::kRegistry);
  return writers;
}

}  // namespace q7host
