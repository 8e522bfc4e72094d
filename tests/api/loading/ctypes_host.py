"""A Python host: calls a C++ library of its own through ctypes, then loads the engine and sorts.

    python3 ctypes_host.py ENGINE PLUGIN

Exits 0 when the engine loaded and sorted; a failed load raises OSError (status 1)."""
import ctypes
import signal
import sys

signal.alarm(120)  # a hang ends the host, which fails its case
engine_path, plugin_path = sys.argv[1], sys.argv[2]
plugin = ctypes.CDLL(plugin_path)
if plugin.q7_plugin_throw_and_catch(1) != 1:
    sys.exit(3)
engine = ctypes.CDLL(engine_path)
rows = 1000
values = (ctypes.c_int * rows)(*[(i * 7919) % rows + 1 for i in range(rows)])
table = engine.RQ7AddRealTable(b"loading", rows)
column = engine.Q7AddRealFilter2(table, 1024, b"k", 2, rows, 4, values)
ordered = engine.RQ7SortByField(table, column, -1, 0)
value_type, first = ctypes.c_int(), ctypes.c_int()
got = engine.RQ7GetData(table, column, ordered, 0, ctypes.byref(value_type), ctypes.byref(first))
sys.exit(0 if table > 0 and column > 0 and ordered > 0 and got >= 0 and first.value == 1 else 5)
