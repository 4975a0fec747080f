/* A PAM module for the lock's tests, in the part of a stack after the password: it says a word
   of welcome, asks a question of its own ("code=" its answer, "echo=on" to show what is typed),
   and says so when the answer is wrong. With "fork" it only leaves a child behind that holds
   every descriptor it has, as some modules' helpers do, and lets the rest of the stack decide. */
#include <security/pam_ext.h>
#include <security/pam_modules.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static const char* option(int argc, const char** argv, const char* name) {
    size_t n = strlen(name);
    for (int i = 0; i < argc; ++i) {
        if (strncmp(argv[i], name, n) == 0) {
            return argv[i] + n;
        }
    }
    return NULL;
}

PAM_EXTERN int pam_sm_authenticate(pam_handle_t* pamh, int flags, int argc, const char** argv) {
    (void)flags;
    if (option(argc, argv, "fork")) {
        if (fork() == 0) {
            sleep(60);
            _exit(0);
        }
        return PAM_IGNORE;
    }
    const char* code = option(argc, argv, "code=");
    const char* echo = option(argc, argv, "echo=");
    int style = echo && strcmp(echo, "on") == 0 ? PAM_PROMPT_ECHO_ON : PAM_PROMPT_ECHO_OFF;
    pam_info(pamh, "%s", "Welcome, tester.");
    char* answer = NULL;
    int asked = pam_prompt(pamh, style, &answer, "%s", "Verification code: ");
    int right = asked == PAM_SUCCESS && answer && code && strcmp(answer, code) == 0;
    if (answer) {
        memset(answer, 0, strlen(answer));
        free(answer);
    }
    if (!right) {
        pam_error(pamh, "%s", "The verification code is wrong.");
    }
    return right ? PAM_SUCCESS : PAM_AUTH_ERR;
}

PAM_EXTERN int pam_sm_setcred(pam_handle_t* pamh, int flags, int argc, const char** argv) {
    (void)pamh;
    (void)flags;
    (void)argc;
    (void)argv;
    return PAM_SUCCESS;
}
