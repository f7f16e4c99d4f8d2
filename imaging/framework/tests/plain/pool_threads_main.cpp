// The threaded pool run as a plain program for valgrind.
#include <cstdio>

#include "../pool_threads.h"

int main() {
    const std::string failure = RunPoolThreads();
    if (!failure.empty()) {
        fprintf(stderr, "%s\n", failure.c_str());
        return 1;
    }
    return 0;
}
