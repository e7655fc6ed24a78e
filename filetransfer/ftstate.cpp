// Program-wide state of the file transfer program read by the core.
#include "ftstate.h"

namespace ft {

namespace {
ProgramState g_program;
}

ProgramState& program() { return g_program; }
void reset_program() { g_program = ProgramState{}; }

}  // namespace ft
