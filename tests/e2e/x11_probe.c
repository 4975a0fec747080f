/* Plays the other clients of an X desktop for the end-to-end tests.
 *   x11_probe close ID   send WM_DELETE_WINDOW to a window, as a window manager would
 *   x11_probe grab       try to grab the keyboard; prints "grabbed" or "refused"
 *   x11_probe window S   map a 200x150 window, raise it, keep it S seconds
 *   x11_probe host       map a window, print its id, resize or destroy it as stdin says
 *   x11_probe first-frame CMD...
 *                        start CMD, print the milliseconds until the screen's centre is not
 *                        black, then the child's process id
 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/types.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

/* A focus request before the window manager has mapped the window fails; that is fine. */
static int IgnoreErrors(Display* d, XErrorEvent* e) {
    (void)d;
    (void)e;
    return 0;
}

static int Close(Display* d, Window w) {
    XEvent e;
    memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
    XSync(d, False);
    return 0;
}

static int Grab(Display* d) {
    int r = XGrabKeyboard(d, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    puts(r == GrabSuccess ? "grabbed" : "refused");
    XUngrabKeyboard(d, CurrentTime);
    XSync(d, False);
    return 0;
}

static int Show(Display* d, int seconds) {
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 100, 100, 200, 150, 0, 0,
                                   0x00FF00);
    XStoreName(d, w, "probe");
    XMapRaised(d, w);
    XSync(d, False);
    for (int i = 0; i < seconds * 10; ++i) {
        XRaiseWindow(d, w);
        XSetInputFocus(d, w, RevertToParent, CurrentTime);
        XSync(d, False);
        usleep(100000);
    }
    return 0;
}

static double Now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

static int FirstFrame(Display* d, char** argv) {
    double start = Now();
    pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[0], argv);
        _exit(127);
    }
    Window root = DefaultRootWindow(d);
    int x = DisplayWidth(d, DefaultScreen(d)) / 2, y = DisplayHeight(d, DefaultScreen(d)) / 2;
    for (;;) {
        XImage* image = XGetImage(d, root, x, y, 1, 1, AllPlanes, ZPixmap);
        unsigned long pixel = image ? XGetPixel(image, 0, 0) : 0;
        if (image) {
            XDestroyImage(image);
        }
        if ((pixel & 0xFFFFFF) != 0 || Now() - start > 30000) {
            break;
        }
        usleep(500);
    }
    printf("%.1f %d\n", Now() - start, (int)pid);
    return 0;
}

/* A window for the saver to draw into: prints its id, then obeys "resize W H" and "destroy". */
static int Host(Display* d) {
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 320, 200, 0, 0, 0);
    XStoreName(d, w, "host");
    XMapRaised(d, w);
    XSync(d, False);
    printf("%lu\n", (unsigned long)w);
    fflush(stdout);
    char line[64];
    while (fgets(line, sizeof line, stdin)) {
        unsigned width, height;
        if (sscanf(line, "resize %u %u", &width, &height) == 2) {
            XResizeWindow(d, w, width, height);
        } else if (strncmp(line, "destroy", 7) == 0) {
            XDestroyWindow(d, w);
        }
        XSync(d, False);
        puts("ok");
        fflush(stdout);
    }
    return 0;
}

int main(int argc, char** argv) {
    Display* d = XOpenDisplay(NULL);
    if (!d || argc < 2) {
        fprintf(stderr, "x11_probe: no display or no command\n");
        return 2;
    }
    XSetErrorHandler(IgnoreErrors);
    if (strcmp(argv[1], "close") == 0 && argc == 3) {
        return Close(d, (Window)strtoul(argv[2], NULL, 0));
    }
    if (strcmp(argv[1], "grab") == 0) {
        return Grab(d);
    }
    if (strcmp(argv[1], "host") == 0) {
        return Host(d);
    }
    if (strcmp(argv[1], "first-frame") == 0 && argc >= 3) {
        return FirstFrame(d, argv + 2);
    }
    if (strcmp(argv[1], "window") == 0 && argc == 3) {
        return Show(d, atoi(argv[2]));
    }
    fprintf(stderr, "x11_probe: unknown command\n");
    return 2;
}
