/* A saver for the lock's guard that draws nothing and writes down what it is told: it says hello
 * as the real saver does, then prints every record it receives on standard output, one line
 * each ("record KIND LENGTH HEX", the whole datagram in hex), and beats its heart every second.
 * It ends when the guard does. Built without sanitizers: what it prints is the test's. */
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

enum { Header = 32, Hello = 15, Heartbeat = 17, Started = 3 };

static int SayHello(void) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        return -1;
    }
    unsigned char header[Header] = {Hello};
    struct iovec data = {header, sizeof header};
    union {
        struct cmsghdr align;
        char bytes[CMSG_SPACE(sizeof(int))];
    } control;
    memset(&control, 0, sizeof control);
    struct msghdr m = {0};
    m.msg_iov = &data;
    m.msg_iovlen = 1;
    m.msg_control = control.bytes;
    m.msg_controllen = sizeof control.bytes;
    struct cmsghdr* c = CMSG_FIRSTHDR(&m);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    memcpy(CMSG_DATA(c), &pair[1], sizeof(int));
    ssize_t sent = sendmsg(Started, &m, MSG_NOSIGNAL);
    close(pair[1]);
    close(Started);
    return sent == Header ? pair[0] : -1;
}

int main(void) {
    int link = SayHello();
    if (link < 0) {
        return 1;
    }
    raise(SIGSTOP); /* the guard lets go of us here */
    unsigned char heartbeat[Header] = {Heartbeat};
    for (;;) {
        send(link, heartbeat, sizeof heartbeat, MSG_NOSIGNAL | MSG_DONTWAIT);
        struct pollfd p = {link, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0) {
            continue;
        }
        unsigned char record[4096];
        ssize_t n = recv(link, record, sizeof record, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && (p.revents & POLLHUP))) {
            return 0;
        }
        if (n < Header) {
            continue;
        }
        printf("record %u %zd ", record[0], n);
        for (ssize_t i = 0; i < n; ++i) {
            printf("%02x", record[i]);
        }
        printf("\n");
        fflush(stdout);
    }
}
