// Folders of the backend in the test programs, chosen by each test (the library itself has fixed ones).
#pragma once

#include <string>
#include <vector>

void SetBackendTestPaths(const std::vector<std::string>& configDirs,
                         const std::vector<std::string>& libraryDirs);
