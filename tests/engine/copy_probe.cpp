// A program built the ordinary way for position-independent executables: its reads of a
// library's variable (environ) go to a copy that the dynamic loader makes in the executable.
// Prints what the engine's loader says of it.
#include <cstdio>

#include "engine/module_loader.h"

extern char** environ;

int main() {
    std::printf("%s %d\n", engine::ExecutableCopiesVariables() ? "copies" : "none",
                environ != nullptr);
    return 0;
}
