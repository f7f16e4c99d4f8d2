// Four threads allocating, growing and freeing under their own keys in one pool.
#pragma once

#include <string>

// Returns "" when every thread saw its own blocks intact and left none behind, else what went wrong.
std::string RunPoolThreads();
