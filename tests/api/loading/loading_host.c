/* A C host that loads the engine with dlopen the way hosts do beside libraries of their own, for
 * tests/api/loading_hosts_test.cpp:
 *   q7_loading_host ENGINE [--plugin LIBRARY] [--fill LIBRARY]... [--before LIBRARY]
 *                   [--cycles N] [--after LIBRARY] [--thread] [--limit]
 * --plugin loads a C++ library first and calls its q7_plugin_throw_and_catch; each --fill loads a
 * library of initial-exec thread-local variables first (one that no longer finds room fails to
 * load, and the next is tried), so that the given ones together take what room is left; --before
 * loads such a library that must load, before the engine; --cycles loads the engine, sorts and
 * unloads it N times before its last load; --after loads a library of initial-exec thread-locals
 * that must load once the engine has loaded and sorted; --thread does all of this and the engine's
 * load and sort on a thread other than main; --limit then makes calls from new threads under an
 * address-space limit of what the process has mapped.
 * Exits 0 when the engine loaded and sorted (and, with --limit, the process came through the
 * calls: their answers under the limit may be codes), else with the failing step's number. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

enum {
  kFailUsage = 2,
  kFailPlugin = 3,
  kFailEngine = 4,
  kFailSort = 5,
  kFailThread = 6,
  kFailLimit = 7,
  kFailOwnLibrary = 8,
  kFailUnload = 9
};
enum { kMaxFills = 16, kLimitThreads = 4, kRows = 1000 };

static const char* g_engine;
static const char* g_plugin;
static const char* g_fills[kMaxFills];
static int g_fill_count;
static const char* g_before;
static const char* g_after;
static int g_cycles;
static void* g_library;

static int LoadPlugin(void) {
  void* plugin = dlopen(g_plugin, RTLD_NOW | RTLD_LOCAL);
  if (plugin == NULL) {
    fprintf(stderr, "plugin: %s\n", dlerror());
    return kFailPlugin;
  }
  int (*throw_and_catch)(int) = (int (*)(int))dlsym(plugin, "q7_plugin_throw_and_catch");
  return throw_and_catch != NULL && throw_and_catch(1) == 1 ? 0 : kFailPlugin;
}

static void FillRoom(void) {
  if (g_fill_count == 0) return;
  int taken = 0;
  for (int i = 0; i < g_fill_count; ++i) {
    void* fill = dlopen(g_fills[i], RTLD_NOW | RTLD_LOCAL);
    char* (*touch)(void) = fill != NULL ? (char* (*)(void))dlsym(fill, "q7_block_touch") : NULL;
    if (touch != NULL && touch() != NULL) ++taken;
  }
  fprintf(stderr, "%d of %d initial-exec libraries loaded\n", taken, g_fill_count);
}

/* A library of the host's own initial-exec thread-locals, which must load and be usable. */
static int LoadOwnLibrary(const char* path) {
  void* own = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  char* (*touch)(void) = own != NULL ? (char* (*)(void))dlsym(own, "q7_block_touch") : NULL;
  if (touch != NULL && touch() != NULL) return 0;
  fprintf(stderr, "own library %s: %s\n", path, own == NULL ? dlerror() : "no block");
  return kFailOwnLibrary;
}

/* A table of kRows shuffled values, sorted ascending: the sort's first value is the smallest. */
static int Sort(void) {
  int (*add_table)(const char*, int) = (int (*)(const char*, int))dlsym(g_library, "RQ7AddRealTable");
  int (*add_filter)(int, int, const char*, int, int, int, const void*) =
      (int (*)(int, int, const char*, int, int, int, const void*))dlsym(g_library, "Q7AddRealFilter2");
  int (*sort)(int, int, int, int) = (int (*)(int, int, int, int))dlsym(g_library, "RQ7SortByField");
  int (*get)(int, int, int, int, int*, void*) =
      (int (*)(int, int, int, int, int*, void*))dlsym(g_library, "RQ7GetData");
  if (add_table == NULL || add_filter == NULL || sort == NULL || get == NULL) return kFailSort;
  static int values[kRows];
  for (int i = 0; i < kRows; ++i) values[i] = (i * 7919) % kRows + 1;
  const int table = add_table("loading", kRows);
  const int filter = add_filter(table, 1024, "k", 2, kRows, (int)sizeof(int), values);
  const int set = sort(table, filter, -1, 0);
  int type = 0;
  int first = 0;
  if (table <= 0 || filter <= 0 || set <= 0 || get(table, filter, set, 0, &type, &first) < 0 || first != 1) {
    fprintf(stderr, "sort: table %d filter %d set %d first %d\n", table, filter, set, first);
    return kFailSort;
  }
  return 0;
}

static int LoadEngine(void) {
  g_library = dlopen(g_engine, RTLD_NOW | RTLD_LOCAL);
  if (g_library != NULL) return 0;
  fprintf(stderr, "engine: %s\n", dlerror());
  return kFailEngine;
}

/* Each cycle must really unload the engine: its next load starts again from nothing. */
static int LoadAndUnload(void) {
  int failed = LoadEngine();
  if (failed == 0) failed = Sort();
  if (failed == 0 && dlclose(g_library) != 0) failed = kFailUnload;
  g_library = NULL;
  if (failed == 0 && dlopen(g_engine, RTLD_NOW | RTLD_NOLOAD) != NULL) {
    fprintf(stderr, "the engine stayed loaded after its unload\n");
    failed = kFailUnload;
  }
  return failed;
}

static void* LoadAndSort(void* unused) {
  (void)unused;
  int failed = g_plugin != NULL ? LoadPlugin() : 0;
  if (failed == 0) {
    FillRoom();
    if (g_before != NULL) failed = LoadOwnLibrary(g_before);
  }
  for (int i = 0; failed == 0 && i < g_cycles; ++i) failed = LoadAndUnload();
  if (failed == 0) failed = LoadEngine();
  if (failed == 0) failed = Sort();
  if (failed == 0 && g_after != NULL) failed = LoadOwnLibrary(g_after);
  return (void*)(long)failed;
}

static pthread_barrier_t g_start;

/* A thread's first calls: a table, and a sort of a table that does not exist, which the engine
 * answers through an exception of its own (the C++ library's thread-local block). */
static void* CallUnderLimit(void* unused) {
  (void)unused;
  pthread_barrier_wait(&g_start);
  int (*add_table)(const char*, int) = (int (*)(const char*, int))dlsym(g_library, "RQ7AddRealTable");
  int (*sort)(int, int, int, int) = (int (*)(int, int, int, int))dlsym(g_library, "RQ7SortByField");
  if (add_table != NULL) add_table("limited", 100);
  if (sort != NULL) sort(1 << 20, 1, -1, 0);
  return NULL;
}

static long VmSizeKb(void) {
  FILE* status = fopen("/proc/self/status", "r");
  if (status == NULL) return -1;
  char line[256];
  long kb = -1;
  while (fgets(line, sizeof line, status) != NULL) {
    if (strncmp(line, "VmSize:", 7) == 0) kb = atol(line + 7);
  }
  fclose(status);
  return kb;
}

/* The threads exist before the limit (their stacks are mapped); their first calls come after it,
 * when nothing more can be mapped. */
static int CallsUnderLimit(void) {
  pthread_t threads[kLimitThreads];
  if (pthread_barrier_init(&g_start, NULL, kLimitThreads + 1) != 0) return kFailThread;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 1 << 20);
  for (int i = 0; i < kLimitThreads; ++i) {
    if (pthread_create(&threads[i], &attr, CallUnderLimit, NULL) != 0) return kFailThread;
  }
  struct rlimit unlimited;
  getrlimit(RLIMIT_AS, &unlimited);
  struct rlimit limited = unlimited;
  const long kb = VmSizeKb();
  if (kb <= 0) return kFailLimit;
  limited.rlim_cur = (rlim_t)kb * 1024;
  if (setrlimit(RLIMIT_AS, &limited) != 0) return kFailLimit;
  pthread_barrier_wait(&g_start);
  for (int i = 0; i < kLimitThreads; ++i) pthread_join(threads[i], NULL);
  setrlimit(RLIMIT_AS, &unlimited);
  return 0;
}

int main(int argc, char** argv) {
  alarm(120); /* a hang ends the host, which fails its case */
  int on_thread = 0;
  int limit = 0;
  if (argc < 2) return kFailUsage;
  g_engine = argv[1];
  for (int i = 2; i < argc; ++i) {
    if (strcmp(argv[i], "--plugin") == 0 && i + 1 < argc) {
      g_plugin = argv[++i];
    } else if (strcmp(argv[i], "--fill") == 0 && i + 1 < argc && g_fill_count < kMaxFills) {
      g_fills[g_fill_count++] = argv[++i];
    } else if (strcmp(argv[i], "--before") == 0 && i + 1 < argc) {
      g_before = argv[++i];
    } else if (strcmp(argv[i], "--after") == 0 && i + 1 < argc) {
      g_after = argv[++i];
    } else if (strcmp(argv[i], "--cycles") == 0 && i + 1 < argc) {
      g_cycles = atoi(argv[++i]);
    } else if (strcmp(argv[i], "--thread") == 0) {
      on_thread = 1;
    } else if (strcmp(argv[i], "--limit") == 0) {
      limit = 1;
    } else {
      return kFailUsage;
    }
  }
  void* failed = NULL;
  if (on_thread) {
    pthread_t thread;
    if (pthread_create(&thread, NULL, LoadAndSort, NULL) != 0) return kFailThread;
    pthread_join(thread, &failed);
  } else {
    failed = LoadAndSort(NULL);
  }
  if (failed != NULL) return (int)(long)failed;
  return limit ? CallsUnderLimit() : 0;
}
