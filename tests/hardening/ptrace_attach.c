/* ptrace_attach PID: attaches to PID as a debugger would, then lets it go.
 * Exit status 0 attached, 1 refused (errno's name on standard output),
 * 2 misuse. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/types.h>
#include <sys/wait.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: ptrace_attach PID\n");
        return 2;
    }
    const pid_t pid = (pid_t)strtol(argv[1], NULL, 10);
    if (ptrace(PTRACE_ATTACH, pid, NULL, NULL) != 0) {
        printf("refused: %s\n", errno == EPERM ? "EPERM" : strerror(errno));
        return 1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ptrace(PTRACE_DETACH, pid, NULL, NULL);
    printf("attached\n");
    return 0;
}
