/* Plays the other clients of an X desktop for the end-to-end tests.
 *   x11_probe close ID   send WM_DELETE_WINDOW to a window, as a window manager would
 *   x11_probe grab       try to grab the keyboard; prints "grabbed" or "refused"
 *   x11_probe window S   map a 200x150 window, raise it, keep it S seconds
 *   x11_probe host       map a window, print its id, resize or destroy it as stdin says
 *   x11_probe first-frame CMD...
 *                        start CMD, print the milliseconds until the screen's centre is not
 *                        black, then the child's process id
 *   x11_probe hold S     grab the keyboard and pointer (printing "held"), keep them S seconds
 *   x11_probe snatch ID S
 *                        destroy window ID and take the keyboard in the same instant, printing
 *                        "snatched" once it is ours; keep it S seconds
 *   x11_probe intruder S map an override-redirect window under the pointer, try to grab the
 *                        keyboard every 10 ms for S seconds while listening for keys; print
 *                        "grabs N keys N" at the end
 *   x11_probe watch S    paint the root magenta, then for S seconds watch it for a top-level
 *                        window unmapped or destroyed and sample pixels; print "covered" or
 *                        "uncovered: WHY"
 *   x11_probe cursor     print "blank" or "shown" for the pointer's current image
 *   x11_probe bell S     print "bell" when the server rings its bell within S seconds, else
 *                        "silent"
 *   x11_probe lockout ID S [GONE]
 *                        shut new local connections out (access control on, the local host
 *                        off the list), destroy window GONE and kill the client that owns
 *                        window ID at once, and let connections in again after S seconds
 *   x11_probe unshape ID paint the root magenta, then give window ID and its children empty
 *                        bounding shapes, as any client may, so that what lies below shows
 *   x11_probe inside ID  map a red window inside window ID; print "destroyed" when someone
 *                        destroys it, "stayed" after 10 seconds otherwise
 *   x11_probe trace-next PID S
 *                        kill the first child of process PID, then for S seconds try to trace
 *                        each child it starts; print "traced" at the first success, else
 *                        "refused"
 *   x11_probe idle       print the screen saver's state ("on", "off", "disabled") and the
 *                        milliseconds since the last input
 *   x11_probe typist S   map a window of the session, give it the keyboard focus, print "ready",
 *                        then "key" for each key press it receives, for S seconds
 *   x11_probe break-and-type ID TEXT
 *                        give window ID the focus, and half a second later, in one batch of
 *                        XTEST input: Ctrl+Alt+KP_Divide (which breaks every grab under
 *                        grab:break_actions), then TEXT
 *   x11_probe send-keys ID KEYSYM...
 *                        send window ID a press and a release of each key with SendEvent, as
 *                        any client may (xdotool types through XTEST at the focused window)
 *   x11_probe overlay unmap|shape
 *                        take the composite overlay window, then unmap it, or give it an empty
 *                        bounding shape, as any client may
 *   x11_probe remap S    change the keyboard's mapping of an unused key without pause for S
 *                        seconds, as any client may; print "remapped N"
 *   x11_probe group N    lock the keyboard's group to N (from 0), as a layout switcher does
 *   x11_probe client-pid ID
 *                        print the process id of the client that made window ID, as the
 *                        server's X-Resource extension reports it, or 0
 *   x11_probe cover      cover the whole screen in grey, as a plain client would, until killed
 *   x11_probe pulse N    cover the screen as "cover" does, then draw one pixel N times a
 *                        second, until killed: the least any client animating at that rate does
 */
#include <X11/XKBlib.h>
#include <X11/Xauth.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/scrnsaver.h>
#include <X11/extensions/shape.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/types.h>
#include <sys/wait.h>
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
    int r =
        XGrabKeyboard(d, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    puts(r == GrabSuccess ? "grabbed" : "refused");
    XUngrabKeyboard(d, CurrentTime);
    XSync(d, False);
    return 0;
}

static int Show(Display* d, int seconds) {
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 100, 100, 200, 150, 0, 0, 0x00FF00);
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

// A window of the session that keeps showing news and stays where it is in the stack.
static int News(Display* d, int seconds) {
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 100, 100, 200, 150, 0, 0, 0x00FF00);
    XStoreName(d, w, "news");
    XMapRaised(d, w);
    for (int i = 0; i < seconds * 10; ++i) {
        XClearArea(d, w, 0, 0, 0, 0, False);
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

static int Hold(Display* d, int seconds) {
    Window root = DefaultRootWindow(d);
    int k = XGrabKeyboard(d, root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    int p = XGrabPointer(d, root, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None,
                         CurrentTime);
    puts(k == GrabSuccess && p == GrabSuccess ? "held" : "refused");
    fflush(stdout);
    XSync(d, False);
    sleep((unsigned)seconds);
    XUngrabKeyboard(d, CurrentTime);
    XUngrabPointer(d, CurrentTime);
    XSync(d, False);
    return 0;
}

static int Snatch(Display* d, Window w, int seconds) {
    Window root = DefaultRootWindow(d);
    XDestroyWindow(d, w);
    double start = Now();
    while (XGrabKeyboard(d, root, False, GrabModeAsync, GrabModeAsync, CurrentTime) !=
           GrabSuccess) {
        if (Now() - start > 5000) {
            puts("refused");
            return 0;
        }
    }
    puts("snatched");
    fflush(stdout);
    XSync(d, False);
    sleep((unsigned)seconds);
    XUngrabKeyboard(d, CurrentTime);
    XSync(d, False);
    return 0;
}

static int Intruder(Display* d, int seconds) {
    Window root = DefaultRootWindow(d), child;
    int x = 0, y = 0, wx, wy;
    unsigned mask;
    XQueryPointer(d, root, &root, &child, &x, &y, &wx, &wy, &mask);
    XSetWindowAttributes a;
    a.override_redirect = True;
    a.background_pixel = 0xFF0000;
    a.event_mask = KeyPressMask | KeyReleaseMask;
    Window w = XCreateWindow(d, root, x - 50, y - 50, 100, 100, 0, CopyFromParent, InputOutput,
                             CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask, &a);
    XSelectInput(d, root, KeyPressMask | KeyReleaseMask);
    XMapRaised(d, w);
    XSync(d, False);
    int grabs = 0, keys = 0;
    double end = Now() + seconds * 1000.0;
    while (Now() < end) {
        XSetInputFocus(d, w, RevertToParent, CurrentTime);
        if (XGrabKeyboard(d, w, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess) {
            ++grabs;
            XUngrabKeyboard(d, CurrentTime);
        }
        XRaiseWindow(d, w);
        XSync(d, False);
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == KeyPress || e.type == KeyRelease) {
                ++keys;
            }
        }
        usleep(10000);
    }
    printf("grabs %d keys %d\n", grabs, keys);
    return 0;
}

static int Watch(Display* d, int seconds) {
    Window root = DefaultRootWindow(d);
    XSetWindowBackground(d, root, 0xFF00FF);
    XClearWindow(d, root);
    XSelectInput(d, root, SubstructureNotifyMask);
    XSync(d, False);
    puts("watching");
    fflush(stdout);
    int w = DisplayWidth(d, DefaultScreen(d)), h = DisplayHeight(d, DefaultScreen(d));
    double end = Now() + seconds * 1000.0;
    while (Now() < end) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == UnmapNotify || e.type == DestroyNotify) {
                printf("uncovered: window 0x%lx %s\n", e.xany.window,
                       e.type == UnmapNotify ? "unmapped" : "destroyed");
                return 0;
            }
        }
        for (int i = 0; i < 5; ++i) {
            int px = (i * 997) % w, py = (i * 613) % h;
            XImage* image = XGetImage(d, root, px, py, 1, 1, AllPlanes, ZPixmap);
            unsigned long pixel = image ? XGetPixel(image, 0, 0) & 0xFFFFFF : 0;
            if (image) {
                XDestroyImage(image);
            }
            if (pixel == 0xFF00FF) {
                printf("uncovered: the desktop shows at %d,%d\n", px, py);
                return 0;
            }
        }
        usleep(2000);
    }
    puts("covered");
    return 0;
}

static int CursorImage(Display* d) {
    XFixesCursorImage* c = XFixesGetCursorImage(d);
    int shown = 0;
    for (int i = 0; c && i < c->width * c->height; ++i) {
        if ((c->pixels[i] >> 24) & 0xFF) {
            shown = 1;
        }
    }
    puts(shown ? "shown" : "blank");
    if (c) {
        XFree(c);
    }
    return 0;
}

static int Bell(Display* d, int seconds) {
    int opcode, event, error, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(d, &opcode, &event, &error, &major, &minor)) {
        puts("no xkb");
        return 1;
    }
    XkbSelectEvents(d, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask);
    XSync(d, False);
    puts("listening");
    fflush(stdout);
    double end = Now() + seconds * 1000.0;
    while (Now() < end) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == event && ((XkbAnyEvent*)&e)->xkb_type == XkbBellNotify) {
                puts("bell");
                return 0;
            }
        }
        usleep(5000);
    }
    puts("silent");
    return 0;
}

static int Lockout(Display* d, Window w, int seconds, Window gone) {
    XHostAddress local = {FamilyLocalHost, 0, NULL};
    XSetAccessControl(d, EnableAccess);
    XRemoveHost(d, &local);
    if (gone) {
        XDestroyWindow(d, gone);
    }
    XKillClient(d, w);
    XSync(d, False);
    puts("locked out");
    fflush(stdout);
    sleep((unsigned)seconds);
    XAddHost(d, &local);
    XSync(d, False);
    return 0;
}

// Whether a compositing manager has taken the first screen.
static int Compositor(Display* d) {
    Window owner = XGetSelectionOwner(d, XInternAtom(d, "_NET_WM_CM_S0", False));
    puts(owner ? "composited" : "none");
    return 0;
}

// Another client holds the server, and may take the overlay away first.
static int GrabServer(Display* d, int seconds, int unmap) {
    XGrabServer(d);
    if (unmap) {
        XUnmapWindow(d, XCompositeGetOverlayWindow(d, DefaultRootWindow(d)));
    }
    XSync(d, False);
    sleep((unsigned)seconds);
    XUngrabServer(d);
    XSync(d, False);
    puts("released");
    return 0;
}

static int Unshape(Display* d, Window w) {
    Window root = DefaultRootWindow(d), parent, *kids = NULL;
    unsigned n = 0;
    XSetWindowBackground(d, root, 0xFF00FF);
    XClearWindow(d, root);
    XQueryTree(d, w, &root, &parent, &kids, &n);
    XShapeCombineRectangles(d, w, ShapeBounding, 0, 0, NULL, 0, ShapeSet, Unsorted);
    for (unsigned i = 0; i < n; ++i) {
        XShapeCombineRectangles(d, kids[i], ShapeBounding, 0, 0, NULL, 0, ShapeSet, Unsorted);
    }
    if (kids) {
        XFree(kids);
    }
    XSync(d, False);
    return 0;
}

static int Inside(Display* d, Window parent) {
    XSetWindowAttributes a;
    a.background_pixel = 0xFF0000;
    a.event_mask = StructureNotifyMask;
    Window w = XCreateWindow(d, parent, 10, 10, 200, 200, 0, CopyFromParent, InputOutput,
                             CopyFromParent, CWBackPixel | CWEventMask, &a);
    XMapRaised(d, w);
    XSync(d, False);
    double end = Now() + 10000.0;
    while (Now() < end) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == DestroyNotify && e.xdestroywindow.window == w) {
                puts("destroyed");
                return 0;
            }
        }
        usleep(5000);
    }
    puts("stayed");
    return 0;
}

static int Children(int pid, int* out, int most) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/task/%d/children", pid, pid);
    FILE* f = fopen(path, "r");
    int n = 0;
    while (f && n < most && fscanf(f, "%d", &out[n]) == 1) {
        ++n;
    }
    if (f) {
        fclose(f);
    }
    return n;
}

static int TraceNext(int pid, int seconds) {
    int kids[8];
    if (Children(pid, kids, 8) > 0) {
        kill(kids[0], SIGKILL);
    }
    double end = Now() + seconds * 1000.0;
    while (Now() < end) {
        int n = Children(pid, kids, 8);
        for (int i = 0; i < n; ++i) {
            if (ptrace(PTRACE_SEIZE, kids[i], 0, 0) == 0) {
                ptrace(PTRACE_DETACH, kids[i], 0, 0);
                puts("traced");
                return 0;
            }
        }
    }
    puts("refused");
    return 0;
}

static int Typist(Display* d, int seconds) {
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 50, 50, 200, 100, 0, 0, 0x0000FF);
    XStoreName(d, w, "typist");
    XSelectInput(d, w, KeyPressMask | StructureNotifyMask);
    XMapRaised(d, w);
    XEvent e;
    do {
        XNextEvent(d, &e);
    } while (e.type != MapNotify);
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    XSync(d, False);
    puts("ready");
    fflush(stdout);
    double end = Now() + seconds * 1000.0;
    while (Now() < end) {
        while (XPending(d)) {
            XNextEvent(d, &e);
            if (e.type == KeyPress && !e.xkey.send_event) {
                puts("key");
                fflush(stdout);
            }
        }
        usleep(10000);
    }
    return 0;
}

static void Tap(Display* d, KeySym sym, Bool press) {
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, sym), press, CurrentTime);
}

static int BreakAndType(Display* d, Window w, const char* text) {
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    XSync(d, False);
    usleep(500000);
    KeySym chord[] = {XK_Control_L, XK_Alt_L, XK_KP_Divide};
    for (int i = 0; i < 3; ++i) {
        Tap(d, chord[i], True);
    }
    for (int i = 2; i >= 0; --i) {
        Tap(d, chord[i], False);
    }
    for (const char* c = text; *c; ++c) {
        char name[2] = {*c, 0};
        KeySym sym = *c == ' ' ? XK_space : XStringToKeysym(name);
        Tap(d, sym, True);
        Tap(d, sym, False);
    }
    XSync(d, False);
    return 0;
}

static int SendKeys(Display* d, Window w, int count, char** names) {
    for (int i = 0; i < count; ++i) {
        XEvent e;
        memset(&e, 0, sizeof e);
        e.xkey.window = w;
        e.xkey.root = DefaultRootWindow(d);
        e.xkey.same_screen = True;
        e.xkey.keycode = XKeysymToKeycode(d, XStringToKeysym(names[i]));
        for (int type = KeyPress; type <= KeyRelease; ++type) {
            e.type = type;
            XSendEvent(d, w, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
        }
    }
    XSync(d, False);
    return 0;
}

static int Overlay(Display* d, const char* how) {
    Window overlay = XCompositeGetOverlayWindow(d, DefaultRootWindow(d));
    if (strcmp(how, "unmap") == 0) {
        XUnmapWindow(d, overlay);
    } else {
        XShapeCombineRectangles(d, overlay, ShapeBounding, 0, 0, NULL, 0, ShapeSet, Unsorted);
    }
    XSync(d, False);
    return 0;
}

// Shapes the window without pause, then unmaps it without pause, a second each, sending as
// fast as the connection takes the requests.
static int Flood(Display* d, Window w) {
    XRectangle corner = {0, 0, 10, 10};
    double end = Now() + 1000.0;
    while (Now() < end) {
        XShapeCombineRectangles(d, w, ShapeBounding, 0, 0, &corner, 1, ShapeSet, Unsorted);
        XFlush(d);
    }
    end = Now() + 1000.0;
    while (Now() < end) {
        XUnmapWindow(d, w);
        XFlush(d);
    }
    XSync(d, False);
    return 0;
}

// Takes the redirection of the parent's children, as a window manager would, unmaps the
// child and holds on for a while: the child may map only if it is override-redirect.
static int Redirect(Display* d, Window parent, Window child, int seconds) {
    XSelectInput(d, parent, SubstructureRedirectMask);
    XUnmapWindow(d, child);
    XSync(d, False);
    printf("ready\n");
    fflush(stdout);
    sleep((unsigned)seconds);
    return 0;
}

static int Remap(Display* d, int seconds) {
    int low, high;
    XDisplayKeycodes(d, &low, &high);
    KeySym syms[2] = {XK_F35, XK_F34};
    long n = 0;
    double end = Now() + seconds * 1000.0;
    while (Now() < end) {
        XChangeKeyboardMapping(d, high, 1, &syms[n % 2], 1);
        if (++n % 50 == 0) {
            XSync(d, False);
        }
    }
    XSync(d, False);
    printf("remapped %ld\n", n);
    return 0;
}

static int ClientPid(Display* d, Window w) {
    XResClientIdSpec client = {w, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* values = NULL;
    pid_t pid = 0;
    if (XResQueryClientIds(d, 1, &client, &count, &values) == Success) {
        for (long i = 0; i < count; ++i) {
            if (XResGetClientPid(&values[i]) > 0) {
                pid = XResGetClientPid(&values[i]);
            }
        }
        XResClientIdsDestroy(count, values);
    }
    printf("%d\n", (int)pid);
    return 0;
}

static int Idle(Display* d) {
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (!XScreenSaverQueryInfo(d, DefaultRootWindow(d), info)) {
        puts("unknown 0");
        return 1;
    }
    const char* state = info->state == ScreenSaverOn    ? "on"
                        : info->state == ScreenSaverOff ? "off"
                                                        : "disabled";
    printf("%s %lu\n", state, info->idle);
    XFree(info);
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

/* What a plain program does to cover the screen: one window whose background is grey. */
static int Cover(Display* d) {
    XSetWindowAttributes a;
    a.override_redirect = True;
    a.background_pixel = 0x7F7F7F;
    int s = DefaultScreen(d);
    Window w = XCreateWindow(d, RootWindow(d, s), 0, 0, (unsigned)DisplayWidth(d, s),
                             (unsigned)DisplayHeight(d, s), 0, CopyFromParent, InputOutput,
                             CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
    XMapRaised(d, w);
    XSync(d, False);
    while (pause() == -1) {
    }
    return 0;
}

/* The cheapest animation: a wake, one pixel and one write a frame, `rate` frames a second. */
static int Pulse(Display* d, int rate) {
    XSetWindowAttributes a;
    a.override_redirect = True;
    a.background_pixel = 0x7F7F7F;
    int s = DefaultScreen(d);
    const unsigned width = (unsigned)DisplayWidth(d, s), height = (unsigned)DisplayHeight(d, s);
    Window w = XCreateWindow(d, RootWindow(d, s), 0, 0, width, height, 0, CopyFromParent,
                             InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
    XMapRaised(d, w);
    GC gc = XCreateGC(d, w, 0, NULL);
    struct timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (unsigned long frame = 0;; ++frame) {
        next.tv_nsec += 1000000000L / rate;
        if (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            next.tv_sec += 1;
        }
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, NULL) != 0) {
        }
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
        }
        XSetForeground(d, gc, frame & 0xFFFFFF);
        XDrawPoint(d, w, gc, (int)(frame * 7919 % width), (int)(frame * 104729 % height));
        XFlush(d);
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
    if (strcmp(argv[1], "hold") == 0 && argc == 3) {
        return Hold(d, atoi(argv[2]));
    }
    if (strcmp(argv[1], "snatch") == 0 && argc == 4) {
        return Snatch(d, (Window)strtoul(argv[2], NULL, 0), atoi(argv[3]));
    }
    if (strcmp(argv[1], "intruder") == 0 && argc == 3) {
        return Intruder(d, atoi(argv[2]));
    }
    if (strcmp(argv[1], "watch") == 0 && argc == 3) {
        return Watch(d, atoi(argv[2]));
    }
    if (strcmp(argv[1], "cursor") == 0) {
        return CursorImage(d);
    }
    if (strcmp(argv[1], "bell") == 0 && argc == 3) {
        return Bell(d, atoi(argv[2]));
    }
    if (strcmp(argv[1], "lockout") == 0 && (argc == 4 || argc == 5)) {
        Window gone = argc == 5 ? (Window)strtoul(argv[4], NULL, 0) : 0;
        return Lockout(d, (Window)strtoul(argv[2], NULL, 0), atoi(argv[3]), gone);
    }
    if (strcmp(argv[1], "unshape") == 0 && argc == 3) {
        return Unshape(d, (Window)strtoul(argv[2], NULL, 0));
    }
    if (strcmp(argv[1], "inside") == 0 && argc == 3) {
        return Inside(d, (Window)strtoul(argv[2], NULL, 0));
    }
    if (strcmp(argv[1], "trace-next") == 0 && argc == 4) {
        return TraceNext(atoi(argv[2]), atoi(argv[3]));
    }
    if (strcmp(argv[1], "typist") == 0 && argc == 3) {
        return Typist(d, atoi(argv[2]));
    }
    if (strcmp(argv[1], "break-and-type") == 0 && argc == 4) {
        return BreakAndType(d, (Window)strtoul(argv[2], NULL, 0), argv[3]);
    }
    if (strcmp(argv[1], "send-keys") == 0 && argc >= 4) {
        return SendKeys(d, (Window)strtoul(argv[2], NULL, 0), argc - 3, argv + 3);
    }
    if (strcmp(argv[1], "overlay") == 0 && argc == 3) {
        return Overlay(d, argv[2]);
    }
    if (strcmp(argv[1], "flood") == 0 && argc == 3) {
        return Flood(d, (Window)strtoul(argv[2], NULL, 0));
    }
    if (strcmp(argv[1], "redirect") == 0 && argc == 5) {
        return Redirect(d, (Window)strtoul(argv[2], NULL, 0), (Window)strtoul(argv[3], NULL, 0),
                        atoi(argv[4]));
    }
    if (strcmp(argv[1], "remap") == 0 && argc == 3) {
        return Remap(d, atoi(argv[2]));
    }
    if (strcmp(argv[1], "group") == 0 && argc == 3) {
        int locked = XkbLockGroup(d, XkbUseCoreKbd, (unsigned)atoi(argv[2]));
        XSync(d, False);
        return locked ? 0 : 1;
    }
    if (strcmp(argv[1], "client-pid") == 0 && argc == 3) {
        return ClientPid(d, (Window)strtoul(argv[2], NULL, 0));
    }
    if (strcmp(argv[1], "idle") == 0) {
        return Idle(d);
    }
    if (strcmp(argv[1], "cover") == 0) {
        return Cover(d);
    }
    if (strcmp(argv[1], "pulse") == 0 && argc == 3 && atoi(argv[2]) > 0) {
        return Pulse(d, atoi(argv[2]));
    }
    if (strcmp(argv[1], "compositor") == 0) {
        return Compositor(d);
    }
    if (strcmp(argv[1], "grab-server") == 0 && (argc == 3 || argc == 4)) {
        return GrabServer(d, atoi(argv[2]), argc == 4 && strcmp(argv[3], "unmap") == 0);
    }
    if (strcmp(argv[1], "news") == 0 && argc == 3) {
        return News(d, atoi(argv[2]));
    }
    if (strcmp(argv[1], "window") == 0 && argc == 3) {
        return Show(d, atoi(argv[2]));
    }
    fprintf(stderr, "x11_probe: unknown command\n");
    return 2;
}
