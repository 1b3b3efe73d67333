/*
 * The socket server: the engine behind every networking object (TCP servers
 * and sockets, UDP sockets, HTTP clients and servers). It keeps its lists
 * in the hidden root ("HttpS" servers, "HttpSC" server-side connections,
 * "HttpCC" client-side connections) and its state in plain properties of
 * the objects, so everything survives save() like any other JavaScript
 * data. One socketIdle pass polls each socket once through the current
 * network and turns what happened into queued JavaScript events.
 *
 * Invariants: writes from JavaScript only append to "dSnd", the next pass
 * drains it; "sckt" is the socket number + 1 (0 or missing: none); every
 * call is made with the current network loaded.
 */
#pragma once

#include "network.h"

/* Most connections a server holds at once unless its maxConnections says
 * otherwise; past it new ones are refused with SOCKET_ERR_MAX_SOCK. */
#define SOCKET_DEFAULT_MAX_CONNECTIONS 64
/* Accepts (taken or refused) per server and pass of the event loop. */
#define SOCKET_MAX_ACCEPTS_PER_PASS 64
/* Largest HTTP header block a peer may send before it is refused. */
#define HTTP_MAX_HEADER_BYTES 8192
/* Receive steps never take more than this, whatever recvBufferSize asks. */
#define SOCKET_MAX_RECEIVE_BYTES 65536
/* Largest UDP payload over IPv4. */
#define UDP_MAX_PAYLOAD 65507

void socketInit(JsNetwork *net);
void socketKill(JsNetwork *net);
/* One pass; true when it moved data or changed a connection. The event
 * loop sleeps on the sockets' descriptors otherwise. */
bool socketIdle(JsNetwork *net);
/* Whether any server, or any connection with a socket, exists (the
 * program waits for them; a request never written or ended does not). */
bool socketHasConnections();

JsVar *serverNew(SocketType socketType, JsVar *callback);
void serverListen(JsNetwork *net, JsVar *server, int port, SocketType socketType);
void serverClose(JsNetwork *net, JsVar *server);
void serverAddMembership(JsNetwork *net, JsVar *server, JsVar *group, JsVar *ip);

JsVar *clientRequestNew(SocketType socketType, JsVar *options, JsVar *callback);
void clientRequestConnect(JsNetwork *net, JsVar *httpClientReqVar);
bool clientRequestWrite(JsNetwork *net, JsVar *httpClientReqVar, JsVar *data, JsVar *host, unsigned short port);
void clientRequestEnd(JsNetwork *net, JsVar *httpClientReqVar);

void serverResponseWriteHead(JsVar *httpServerResponseVar, int statusCode, JsVar *headers);
void serverResponseWrite(JsVar *httpServerResponseVar, JsVar *data);
void serverResponseEnd(JsVar *httpServerResponseVar);

void socketSetType(JsVar *var, SocketType socketType);
SocketType socketGetType(JsVar *var);
