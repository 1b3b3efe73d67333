/*
 * Linux socket driver. A small table indexed by descriptor remembers which
 * descriptors are this driver's sockets and which TCP clients are still
 * connecting, so recv/send can report the connect's outcome and the event
 * loop can be told what to wait on.
 *
 * Invariants: a descriptor is in the table exactly while it is open here;
 * only the interpreter thread calls in.
 */
#include "network_linux.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "jsvar.h"
#include "resolver.h"

/* Room for a burst of clients while the event loop takes them in. */
#define LISTEN_BACKLOG 128
// Limits the text of the multicastGroup and multicastIp options. A dotted IPv4 address needs at
// most 15 characters, so each one fits; anything over 17 counts as missing.
#define MULTICAST_NAME_MAX 17
/* Longest wait for the name servers before a name counts as unknown. */
#define HOST_LOOKUP_TIMEOUT_MS 3000

// Bits of one table entry. SOCKF_OPEN marks a descriptor as owned by this driver, and the others
// describe it further; an entry of 0 means the descriptor is not ours.
enum : uint8_t {
  SOCKF_OPEN = 1,
  SOCKF_CONNECTING = 2,
  SOCKF_LISTENING = 4,
  SOCKF_UDP = 8,
};
// Indexed directly by descriptor number, so it grows to the highest descriptor seen and holds
// zeros for numbers that belong to other parts of the process.
static std::vector<uint8_t> socketFlags;
static int openSocketCount;

// Negative numbers and those past the end of the table read as 0, so callers can test flags on any
// number without checking its range first.
static uint8_t sockGetFlags(int fd) {
  return fd >= 0 && (size_t)fd < socketFlags.size() ? socketFlags[fd] : 0;
}

// The one place that changes the table, which keeps openSocketCount in step: the count moves only
// when SOCKF_OPEN itself changes, so clearing SOCKF_CONNECTING leaves it alone. Growth adds slack
// to avoid a resize for each new socket; descriptor 5 on an empty table gives 21 entries.
static void sockSetFlags(int fd, uint8_t flags) {
  if (fd < 0) return;
  if ((size_t)fd >= socketFlags.size()) socketFlags.resize((size_t)fd + 16, 0);
  if (!(socketFlags[fd] & SOCKF_OPEN) && (flags & SOCKF_OPEN)) openSocketCount++;
  if ((socketFlags[fd] & SOCKF_OPEN) && !(flags & SOCKF_OPEN)) openSocketCount--;
  socketFlags[fd] = flags;
}

// The entry is cleared first because the kernel may hand out the same number again as soon as
// close returns.
static void sockClose(int fd) {
  sockSetFlags(fd, 0);
  close(fd);
}

/* The socket error matching a system error number. */
static int sockErrorFromErrno(int err) {
  switch (err) {
  case EAGAIN:
#if EWOULDBLOCK != EAGAIN
  case EWOULDBLOCK:
#endif
  case EINTR:
    // Not a failure: nothing could be moved just now, and the 0 passes through recv and send as
    // "no bytes this time".
    return 0;
  case EPIPE:
    return SOCKET_ERR_CLOSED;
  case ECONNRESET:
  case ECONNREFUSED:
  case ECONNABORTED:
    return SOCKET_ERR_RESET;
  case ETIMEDOUT:
    return SOCKET_ERR_TIMEOUT;
  case EHOSTUNREACH:
  case ENETUNREACH:
  case ENETDOWN:
    return SOCKET_ERR_NO_ROUTE;
  case ENOTCONN:
    return SOCKET_ERR_NO_CONN;
  case ENOMEM:
  case ENOBUFS:
    return SOCKET_ERR_MEM;
  case EMFILE:
  case ENFILE:
    return SOCKET_ERR_MAX_SOCK;
  case EBADF:
  case EINVAL:
  case EMSGSIZE:
    return SOCKET_ERR_BAD_ARG;
  default:
    return SOCKET_ERR_UNKNOWN;
  }
}

/* Zero-timeout poll; the events that are ready, or -1 on a poll failure
 * or a descriptor that is not open. */
static int sockPollNow(int fd, short events) {
  struct pollfd p = {fd, events, 0};
  int ready;
  // A signal can interrupt even a poll with no timeout, so EINTR is retried rather than taken for
  // a failure.
  do ready = poll(&p, 1, 0);
  while (ready < 0 && errno == EINTR);
  if (ready < 0 || (p.revents & POLLNVAL)) return -1;
  // poll reports POLLERR and POLLHUP even when they were not requested, so the result can hold
  // more than the events asked for and callers must test the bits they want.
  return ready ? p.revents : 0;
}

/* For a client whose connect may still be running: 0 once connected,
 * SOCKET_ERR_NO_CONN while in progress, another error when it failed. */
static int sockCheckConnected(int fd) {
  uint8_t flags = sockGetFlags(fd);
  if (!(flags & SOCKF_CONNECTING)) return 0;
  int ready = sockPollNow(fd, POLLOUT);
  if (ready < 0) return SOCKET_ERR_CLOSED;
  // A connecting socket becomes writable when the attempt ends, whether it succeeded or failed. No
  // event therefore means it is still running, and SO_ERROR below tells the two outcomes apart.
  if (!ready) return SOCKET_ERR_NO_CONN;
  int err = 0;
  socklen_t errLen = sizeof(err);
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &errLen) < 0) err = errno;
  if (err == EINPROGRESS || err == EALREADY) return SOCKET_ERR_NO_CONN;
  // The attempt is over either way, so later calls skip this check. Reading SO_ERROR also clears
  // it in the kernel, so a failure is returned from here once.
  sockSetFlags(fd, (uint8_t)(flags & ~SOCKF_CONNECTING));
  if (!err) return 0;
  int code = sockErrorFromErrno(err);
  // sockErrorFromErrno can give 0, which here would read as connected, so a failed connect is
  // forced to a nonzero code.
  return code ? code : SOCKET_ERR_UNKNOWN;
}

static bool sockGetOptionBool(JsVar *options, const char *name) {
  if (!jsvIsObject(options)) return false;
  return jsvGetBoolAndUnLock(jsvObjectGetChild(options, name, 0));
}

/* A host name or dotted address option (at most maxLen characters),
 * resolved like any host name; false when missing or unknown. */
static bool sockGetOptionAddress(JsVar *options, const char *name, size_t maxLen, struct in_addr *out) {
  if (!jsvIsObject(options)) return false;
  JsVar *v = jsvObjectGetChild(options, name, 0);
  char text[128];
  bool ok = false;
  // The second length test keeps room for the terminator: with maxLen 127 the longest text fills
  // all 128 bytes.
  if (jsvIsString(v) && jsvGetStringLength(v) <= maxLen && maxLen < sizeof(text)) {
    jsvGetString(v, text, sizeof(text));
    uint32_t ip = 0;
    net_linux_gethostbyname(nullptr, text, &ip);
    out->s_addr = ip;
    ok = ip != 0;
  }
  jsvUnLock(v);
  return ok;
}

// A size of 0 or less leaves the system's default buffer in place. A refusal only warns, since the
// socket still works with the old size.
static void sockApplyReceiveBuffer(JsNetwork *net, int fd) {
  int size = net ? net->data.recvBufferSize : 0;
  if (size > 0 && setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size)) < 0)
    jsWarn("setsockopt(SO_RCVBUF) failed\n");
}

// Turns off Nagle's algorithm, so small writes go out at once instead of waiting for earlier data
// to be acknowledged.
static void sockSetNoDelay(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
}

void net_linux_idle(JsNetwork *net) {
  NOT_USED(net);
}

bool net_linux_checkError(JsNetwork *net) {
  NOT_USED(net);
  return false;
}

static int sockCreateClient(JsNetwork *net, bool isUDP, uint32_t host, unsigned short port) {
  // Non-blocking, so connect returns at once and the event loop keeps running; close-on-exec, so
  // programs started by this process do not inherit the socket.
  int fd = socket(AF_INET, (isUDP ? SOCK_DGRAM : SOCK_STREAM) | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    jsError("Socket creation failed");
    return -1;
  }
  uint8_t flags = SOCKF_OPEN | (isUDP ? SOCKF_UDP : 0);
  // A UDP socket is not connected here, and host and port go unused: each packet's header names
  // its own destination in net_linux_send. Broadcast must be enabled explicitly or the kernel
  // refuses such sends.
  if (isUDP) {
    int one = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof(one)) < 0) jsWarn("setsockopt(SO_BROADCAST) failed\n");
  } else {
    struct sockaddr_in addr;
    memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    // The host is already in network byte order and is stored unchanged, while the port is in host
    // order and needs htons.
    addr.sin_addr.s_addr = host;
    addr.sin_port = htons(port);
    sockSetNoDelay(fd);
    if (connect(fd, (struct sockaddr *)&addr, sizeof(addr)) < 0) {
      if (errno != EINPROGRESS && errno != EAGAIN && errno != EINTR) {
        jsError("Connect failed (err %d)", errno);
        // The descriptor is not in the table yet, so a plain close is enough and the open count
        // stays right.
        close(fd);
        return -1;
      }
      flags |= SOCKF_CONNECTING;
    }
  }
  sockSetFlags(fd, flags);
  sockApplyReceiveBuffer(net, fd);
  return fd;
}

static int sockCreateServer(JsNetwork *net, bool isUDP, unsigned short port, JsVar *options) {
  int fd = socket(AF_INET, (isUDP ? SOCK_DGRAM : SOCK_STREAM) | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    jsError("Socket creation failed");
    return -1;
  }
  // For TCP this lets a restarted server bind its port while old connections linger in TIME_WAIT.
  // UDP has to ask for it, as it lets several sockets share one port.
  if (!isUDP || sockGetOptionBool(options, "reuseAddr")) {
    int one = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) < 0) jsWarn("setsockopt(SO_REUSADDR) failed\n");
  }
  struct sockaddr_in addr;
  memset(&addr, 0, sizeof(addr));
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  /* All local addresses unless the options name one ("host"). */
  if (!sockGetOptionAddress(options, "host", 127, &addr.sin_addr)) addr.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(fd, (struct sockaddr *)&addr, sizeof(addr)) < 0) {
    jsError("Socket bind failed on port %d: %s", (int)port, strerror(errno));
    close(fd);
    return -1;
  }
  struct ip_mreq group;
  if (sockGetOptionAddress(options, "multicastGroup", MULTICAST_NAME_MAX, &group.imr_multiaddr)) {
    if (!sockGetOptionAddress(options, "multicastIp", MULTICAST_NAME_MAX, &group.imr_interface))
      group.imr_interface.s_addr = htonl(INADDR_ANY);
    setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof(group));
  }
  if (!isUDP && listen(fd, LISTEN_BACKLOG) < 0) {
    jsError("Socket listen failed on port %d: %s", (int)port, strerror(errno));
    close(fd);
    return -1;
  }
  // Only TCP servers get SOCKF_LISTENING, so net_linux_accept turns UDP sockets away.
  sockSetFlags(fd, SOCKF_OPEN | (isUDP ? SOCKF_UDP : SOCKF_LISTENING));
  sockApplyReceiveBuffer(net, fd);
  return fd;
}

// The host alone picks the role: 0 makes a bound server socket, anything else a client. Only
// servers look at the options.
int net_linux_createsocket(JsNetwork *net, SocketType socketType, uint32_t host, unsigned short port, JsVar *options) {
  bool isUDP = (socketType & ST_TYPE_MASK) == ST_UDP;
  if (host != 0) return sockCreateClient(net, isUDP, host, port);
  return sockCreateServer(net, isUDP, port, options);
}

void net_linux_closesocket(JsNetwork *net, int sckt) {
  NOT_USED(net);
  /* Only our own sockets: a stale number must never close a descriptor
   * that now belongs to something else (a file, the terminal). */
  if (sockGetFlags(sckt) & SOCKF_OPEN) sockClose(sckt);
}

int net_linux_accept(JsNetwork *net, int sckt) {
  if (!(sockGetFlags(sckt) & SOCKF_LISTENING)) return -1;
  int ready = sockPollNow(sckt, POLLIN);
  if (ready <= 0 || !(ready & POLLIN)) return -1;
  int fd = accept4(sckt, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return -1;
  sockSetNoDelay(fd);
  // An accepted connection is already established, so it starts without SOCKF_CONNECTING. It needs
  // its own close-on-exec and non-blocking flags above because Linux does not pass them on from
  // the listener.
  sockSetFlags(fd, SOCKF_OPEN);
  sockApplyReceiveBuffer(net, fd);
  return fd;
}

void net_linux_gethostbyname(JsNetwork *net, char *hostName, uint32_t *outIp) {
  NOT_USED(net);
  *outIp = resolverLookup(hostName, HOST_LOOKUP_TIMEOUT_MS);
}

int net_linux_recv(JsNetwork *net, SocketType socketType, int sckt, void *buf, size_t len) {
  NOT_USED(net);
  if (!(sockGetFlags(sckt) & SOCKF_OPEN)) return SOCKET_ERR_CLOSED;
  int connected = sockCheckConnected(sckt);
  // While the connect is running this returns SOCKET_ERR_NO_CONN, unlike net_linux_send, which
  // returns 0 in that state.
  if (connected < 0) return connected;
  int ready = sockPollNow(sckt, POLLIN);
  if (ready < 0) return SOCKET_ERR_CLOSED;
  // Errors and hang-ups go on to the receive call, which yields the actual error or the end of the
  // stream; stopping here would hide them as "no data".
  if (!(ready & (POLLIN | POLLERR | POLLHUP))) return 0;

  if ((socketType & ST_TYPE_MASK) == ST_UDP) {
    if (len <= sizeof(JsNetUDPPacketHeader)) return SOCKET_ERR_BAD_ARG;
    struct sockaddr_in from;
    socklen_t fromLen = sizeof(from);
    size_t room = len - sizeof(JsNetUDPPacketHeader);
    // The header's length field has 16 bits, so a larger read could not be described by it.
    if (room > 0xFFFF) room = 0xFFFF;
    ssize_t n = recvfrom(sckt, (char *)buf + sizeof(JsNetUDPPacketHeader), room, MSG_DONTWAIT,
                         (struct sockaddr *)&from, &fromLen);
    /* An empty datagram is a message like any other: a datagram socket
     * has no peer that could close it. */
    if (n < 0) return sockErrorFromErrno(errno);
    JsNetUDPPacketHeader header;
    memcpy(header.host, &from.sin_addr.s_addr, 4);
    header.port = ntohs(from.sin_port);
    header.length = (uint16_t)n;
    memcpy(buf, &header, sizeof(header));
    // The count includes the header, so an empty datagram still returns a positive number and
    // cannot be mistaken for "no data".
    return (int)n + (int)sizeof(JsNetUDPPacketHeader);
  }

  ssize_t n = recv(sckt, buf, len, MSG_DONTWAIT);
  if (n < 0) return sockErrorFromErrno(errno);
  if (n == 0) return SOCKET_ERR_CLOSED;
  return (int)n;
}

int net_linux_send(JsNetwork *net, SocketType socketType, int sckt, const void *buf, size_t len) {
  NOT_USED(net);
  if (!(sockGetFlags(sckt) & SOCKF_OPEN)) return SOCKET_ERR_CLOSED;
  int connected = sockCheckConnected(sckt);
  if (connected == SOCKET_ERR_NO_CONN) return 0;
  if (connected < 0) return connected;
  int ready = sockPollNow(sckt, POLLOUT);
  if (ready < 0) return SOCKET_ERR_CLOSED;
  if (!(ready & (POLLOUT | POLLERR | POLLHUP))) return 0;

  if ((socketType & ST_TYPE_MASK) == ST_UDP) {
    JsNetUDPPacketHeader header;
    if (len < sizeof(header)) return SOCKET_ERR_BAD_ARG;
    memcpy(&header, buf, sizeof(header));
    // The header's length must fit in what was passed. Bytes after that packet are not sent, and
    // the returned count covers just this header and its payload.
    if ((size_t)header.length > len - sizeof(header)) return SOCKET_ERR_BAD_ARG;
    struct sockaddr_in to;
    memset(&to, 0, sizeof(to));
    to.sin_family = AF_INET;
    memcpy(&to.sin_addr.s_addr, header.host, 4);
    to.sin_port = htons(header.port);
    ssize_t n = sendto(sckt, (const char *)buf + sizeof(header), header.length, MSG_DONTWAIT | MSG_NOSIGNAL,
                       (struct sockaddr *)&to, sizeof(to));
    if (n < 0) return sockErrorFromErrno(errno);
    return (int)n + (int)sizeof(header);
  }

  // MSG_NOSIGNAL turns a write to a closed peer into EPIPE, reported as SOCKET_ERR_CLOSED;
  // otherwise SIGPIPE would by default end the process. The count may be less than len when the
  // kernel's buffer fills.
  ssize_t n = send(sckt, buf, len, MSG_DONTWAIT | MSG_NOSIGNAL);
  if (n < 0) return sockErrorFromErrno(errno);
  return (int)n;
}

void netSetCallbacks_linux(JsNetwork *net) {
  net->idle = net_linux_idle;
  net->checkError = net_linux_checkError;
  net->createsocket = net_linux_createsocket;
  net->closesocket = net_linux_closesocket;
  net->accept = net_linux_accept;
  net->gethostbyname = net_linux_gethostbyname;
  net->recv = net_linux_recv;
  net->send = net_linux_send;
}

// Fills fds in descriptor order and returns how many were set; once maxFds is reached, higher
// descriptors are left out.
int net_linux_getWaitDescriptors(struct pollfd *fds, int maxFds) {
  int count = 0;
  for (size_t fd = 0; fd < socketFlags.size() && count < maxFds; fd++) {
    uint8_t flags = socketFlags[fd];
    if (!(flags & SOCKF_OPEN)) continue;
    fds[count].fd = (int)fd;
    // The end of a connect shows as writability. Other sockets wait for input only, since an idle
    // connected socket is nearly always writable and would wake the loop at once.
    fds[count].events = (short)((flags & SOCKF_CONNECTING) ? POLLOUT : POLLIN);
    fds[count].revents = 0;
    count++;
  }
  return count;
}

int net_linux_getOpenSocketCount() {
  return openSocketCount;
}
