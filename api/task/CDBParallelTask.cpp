// The one task object: its instance, the global MPTask pointer and DBTASK().
#include "api/task/CDBParallelTask.h"

#include <new>

CDBParallelTask* MPTask = CDBParallelTask::Instance();

CDBParallelTask* CDBParallelTask::Instance() {
  // Never destroyed: calls may still run on other host threads while the process ends. Its storage
  // is the library's own, so that an unload takes it along instead of leaving a block in the host's
  // heap.
  alignas(CDBParallelTask) static unsigned char storage[sizeof(CDBParallelTask)];
  static CDBParallelTask* const task = new (storage) CDBParallelTask;
  return task;
}

CDBTask* DBTASK() { return CDBParallelTask::Instance(); }
