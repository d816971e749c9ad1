#include "platform/process/NonDumpable.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace tolvex::platform {

// A process that is not dumpable writes no core file (nor hands one to a
// core_pattern pipe), and only a process with CAP_SYS_PTRACE may ptrace it
// or open its /proc memory, environment and descriptors. Lowering a limit
// and clearing the flag are always allowed, so neither can fail. The core
// limit is lowered as well: it is what a child started before an exec
// inherits, where the flag is set back.
void MakeNonDumpable() {
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

} // namespace tolvex::platform
