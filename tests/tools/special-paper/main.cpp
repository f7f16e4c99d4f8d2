// special-paper COMMAND ARGS...: the special-paper entry points of libLumetra on PNM files, a JSON line a
// result. The first argument picks the command.
#include <cstdio>
#include <cstring>

#include "Commands.h"

int main(int argc, char** argv) {
    struct Command {
        const char* name;
        int (*run)(int, char**);
    };
    const Command commands[] = {{"patch", PatchCommand}};
    if (argc >= 2) {
        for (const Command& c : commands)
            if (std::strcmp(argv[1], c.name) == 0) return c.run(argc - 2, argv + 2);
    }
    std::fprintf(stderr, "usage: special-paper patch ... (see README.md)\n");
    return 2;
}
