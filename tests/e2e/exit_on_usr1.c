/* Preloaded into the saver by a test: SIGUSR1 makes it exit with status 0 at once, as a
 * failure that returns early would, so that the test can see the lock stay. */
#include <signal.h>
#include <unistd.h>

static void ExitQuietly(int signal) {
    (void)signal;
    _exit(0);
}

__attribute__((constructor)) static void Install(void) {
    struct sigaction a = {0};
    a.sa_handler = ExitQuietly;
    sigaction(SIGUSR1, &a, 0);
}
