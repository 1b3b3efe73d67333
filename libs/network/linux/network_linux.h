/*
 * The network driver over the Linux host's BSD sockets (IPv4 TCP and UDP).
 *
 * Every socket is non-blocking and close-on-exec; connect does not wait
 * (a client socket reports SOCKET_ERR_NO_CONN from recv until the
 * connection is up), and every receive, send and accept is preceded by a
 * zero-timeout poll(), so descriptors of any number work. Host-name
 * resolution runs on a thread of its own and is waited for at most a few
 * seconds.
 */
#pragma once

#include <poll.h>

#include "network.h"

void netSetCallbacks_linux(JsNetwork *net);

void net_linux_idle(JsNetwork *net);
bool net_linux_checkError(JsNetwork *net);
int net_linux_createsocket(JsNetwork *net, SocketType socketType, uint32_t host, unsigned short port, JsVar *options);
void net_linux_closesocket(JsNetwork *net, int sckt);
int net_linux_accept(JsNetwork *net, int sckt);
void net_linux_gethostbyname(JsNetwork *net, char *hostName, uint32_t *outIp);
int net_linux_recv(JsNetwork *net, SocketType socketType, int sckt, void *buf, size_t len);
int net_linux_send(JsNetwork *net, SocketType socketType, int sckt, const void *buf, size_t len);

/* The open sockets an idle main loop should wait on (readable; writable
 * while a connect is in progress), at most maxFds of them written to fds.
 * Returns how many were written. The event loop's sleep can poll these
 * together with its own wake-up descriptor so network input ends the
 * sleep at once. */
int net_linux_getWaitDescriptors(struct pollfd *fds, int maxFds);
/* How many sockets the driver has open (for leak checks). */
int net_linux_getOpenSocketCount();
