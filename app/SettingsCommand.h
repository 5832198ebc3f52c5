#pragma once
// `ostrel --get NAME` and `ostrel --set NAME=VALUE`: the settings store read and written from
// a script, with no display, checked against the table of the program's named values.

#include <cstdio>
#include <string>
#include <vector>

namespace ostrel {

// Prints each value on its own line, in the order asked: the stored value, or the value the
// program uses while none is stored (an empty line where it has no fixed one). An unknown
// name prints nothing and is refused on `err`, with kUsageExitStatus. Never creates a store.
int RunGetCommand(const std::vector<std::string>& names, std::FILE* out, std::FILE* err);

// Stores every NAME=VALUE given, all of them or (when one name or value is refused, or the
// store cannot take them) none: a refused name or value gives kUsageExitStatus, a store that
// cannot be written 1, each with a message on `err`.
int RunSetCommand(const std::vector<std::string>& assignments, std::FILE* err);

}  // namespace ostrel
