#include "platform/process/NonDumpable.h"

namespace tolvex::platform {

// Windows has no switch a process turns on for itself. Crash dumps are
// written by Windows Error Reporting as the machine's or the user's policy
// says (LocalDumps, excluded applications), per program name and for every
// program of that name; a process's own security descriptor can deny other
// processes of its user its memory only until one of them, as its owner,
// writes the descriptor back. Neither is what this promises, so nothing is
// done here.
void MakeNonDumpable() {}

} // namespace tolvex::platform
