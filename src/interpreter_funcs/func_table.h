#pragma once
// The function table: the 24 operations of the pipeline under their fixed identifiers.

#include "interpreter/func.h"

namespace morvex::interpreter_funcs {

// A new table of all operations, each object owned by the table. The two import operations
// each get an empty import cache of their own. Identifiers never change meaning: project
// files store them.
interpreter::FuncTable build_func_table();

}  // namespace morvex::interpreter_funcs
