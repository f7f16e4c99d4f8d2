// The commands of special-paper; each takes the words after its name and returns the exit code.
#pragma once

int PatchCommand(int argc, char** argv);
