/*
 * The network abstraction: the persistent record of the current network
 * (a 12-byte string "net" in the hidden root), the working copy used for
 * one operation (JsNetwork with the driver's operations), socket types,
 * error codes, the UDP datagram header, and the net* calls that every
 * networking library goes through.
 *
 * Invariants: at most one network is current, between a successful
 * networkGetFromVar and networkFree; a nested load reuses nothing and the
 * caller of an operation always frees what it loaded. Socket numbers are
 * non-negative; every negative result is one of SocketErrors.
 */
#pragma once

#include <bit>
#include <stddef.h>
#include <stdint.h>

#include "jsutils.h"

typedef enum : uint32_t {
  JSNETWORKTYPE_SOCKET = 0,
  JSNETWORKTYPE_CC3000 = 1,
  JSNETWORKTYPE_W5500 = 2,
  JSNETWORKTYPE_JS = 3,
  JSNETWORKTYPE_ESP8266_BOARD = 4,
  JSNETWORKTYPE_ESP32 = 5,
} JsNetworkType;

/* Stored byte for byte in "net"; the multi-byte fields are little-endian,
 * which is the host's order. */
typedef struct __attribute__((packed)) {
  JsNetworkType type;
  uint8_t device;
  Pin pinCS;
  Pin pinIRQ;
  Pin pinEN;
  int32_t recvBufferSize;
} JsNetworkData;
static_assert(sizeof(JsNetworkData) == 12, "network record is 12 bytes");
static_assert(std::endian::native == std::endian::little, "stored records are little-endian");

typedef enum {
  NETWORKSTATE_OFFLINE = 0,
  NETWORKSTATE_CONNECTED = 1,
  NETWORKSTATE_ONLINE = 2,
  NETWORKSTATE_INVOLUNTARY_DISCONNECT = 3,
} JsNetworkState;
extern JsNetworkState networkState;

typedef enum : uint8_t {
  ST_NORMAL = 0,
  ST_HTTP = 1,
  ST_UDP = 2,
  ST_TYPE_MASK = 3,
  ST_TLS = 4,
} SocketType;

typedef enum {
  SOCKET_ERR_CLOSED = -1,
  SOCKET_ERR_MEM = -2,
  SOCKET_ERR_TIMEOUT = -3,
  SOCKET_ERR_NO_ROUTE = -4,
  SOCKET_ERR_BUSY = -5,
  SOCKET_ERR_NOT_FOUND = -6,
  SOCKET_ERR_MAX_SOCK = -7,
  SOCKET_ERR_UNSENT_DATA = -8,
  SOCKET_ERR_RESET = -9,
  SOCKET_ERR_UNKNOWN = -10,
  SOCKET_ERR_NO_CONN = -11,
  SOCKET_ERR_BAD_ARG = -12,
  SOCKET_ERR_SSL_HAND = -13,
  SOCKET_ERR_SSL_INVALID = -14,
  SOCKET_ERR_NO_RESP = -15,
  SOCKET_ERR_LAST = -15,
} SocketErrors;

/* Precedes every datagram crossing recv/send of a UDP socket. */
typedef struct __attribute__((packed)) {
  uint8_t host[4];  ///< peer address, first byte = first number of the dotted form
  uint16_t port;    ///< little-endian
  uint16_t length;  ///< payload bytes, little-endian
} JsNetUDPPacketHeader;
static_assert(sizeof(JsNetUDPPacketHeader) == 8, "datagram header is 8 bytes");

/* Default and minimum step of one receive or send. */
#define NET_DEFAULT_CHUNK_SIZE 536

typedef struct JsNetwork JsNetwork;
struct JsNetwork {
  JsVar *networkVar;  ///< the "net" string (locked while loaded)
  JsNetworkData data;
  int32_t chunkSize;
  void (*idle)(JsNetwork *net);
  bool (*checkError)(JsNetwork *net);
  /* host: IPv4 address in network byte order, 0 for a listening/bound socket. */
  int (*createsocket)(JsNetwork *net, SocketType socketType, uint32_t host, unsigned short port, JsVar *options);
  void (*closesocket)(JsNetwork *net, int sckt);
  int (*accept)(JsNetwork *net, int sckt);
  void (*gethostbyname)(JsNetwork *net, char *hostName, uint32_t *outIp);
  int (*recv)(JsNetwork *net, SocketType socketType, int sckt, void *buf, size_t len);
  int (*send)(JsNetwork *net, SocketType socketType, int sckt, const void *buf, size_t len);
};

/* ------------------------------------------------------------ the record */
bool networkWasCreated();
/* Loads "net" (creating it with defaults when missing) and makes net the
 * current network; false, with nothing current, when that fails. */
bool networkGetFromVar(JsNetwork *net);
/* As networkGetFromVar, and raises "Not connected to the internet" unless
 * the network is online. */
bool networkGetFromVarIfOnline(JsNetwork *net);
/* Replaces the record with a fresh one of the given type and loads it. */
bool networkCreate(JsNetwork *net, JsNetworkType type);
void networkSet(JsNetwork *net);
void networkFree(JsNetwork *net);
JsNetwork *networkGetCurrent();

/* "localhost" and dotted addresses are answered here; other names, and
 * 0.0.0.0, go to the driver. *outIp stays 0 when the name is unknown. */
void networkGetHostByName(JsNetwork *net, char *hostName, uint32_t *outIp);
/* Each byte in base 10, or as two hex digits in base 16, joined by
 * separator; a negative count walks the bytes backwards. */
JsVar *networkGetAddressAsString(unsigned char *ip, int nBytes, unsigned int base, char separator);

/* ------------------------------------------------------ driver operations */
/* The socket number, or a negative socket error (SOCKET_ERR_MEM when a TLS
 * session found no memory). */
int netCreateSocket(JsNetwork *net, SocketType socketType, uint32_t host, unsigned short port, JsVar *options);
void netCloseSocket(JsNetwork *net, SocketType socketType, int sckt);
int netAccept(JsNetwork *net, int sckt);
void netGetHostByName(JsNetwork *net, char *hostName, uint32_t *outIp);
int netRecv(JsNetwork *net, SocketType socketType, int sckt, void *buf, size_t len);
int netSend(JsNetwork *net, SocketType socketType, int sckt, const void *buf, size_t len);
bool netCheckError(JsNetwork *net);

/* The text of a negative socket error code; null for codes >= 0. */
const char *socketErrorString(int error);

/* TLS sessions of ST_TLS sockets (tls.cpp; without mbed TLS in the build,
 * a TLS socket cannot be created). Creation gives 0, SOCKET_ERR_MEM when
 * the pool ran out (no exception), or another error after raising one. */
int netTlsSessionCreate(JsNetwork *net, int sckt, JsVar *options);
void netTlsSessionFree(int sckt);
int netTlsRecv(JsNetwork *net, int sckt, void *buf, size_t len);
int netTlsSend(JsNetwork *net, int sckt, const void *buf, size_t len);
/* Drivers register themselves at initialisation; the record's type picks
 * the one whose callbacks a loaded JsNetwork gets. */
typedef void (*JsNetworkDriver)(JsNetwork *net);
void networkSetDriver(JsNetworkType type, JsNetworkDriver setCallbacks);
