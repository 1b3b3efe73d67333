/*
 * TLS client sessions over mbed TLS for ST_TLS sockets: set-up with the
 * connection's options, the handshake advanced by every read and write,
 * reads and writes through the session, and the bridge that lets mbed TLS
 * move its records through the current network driver.
 *
 * The server is verified by default: against the options' "ca" (PEM text,
 * a PEM file name or DER bytes) or, without one, the system's CA store,
 * always with the host name checked; `rejectUnauthorized: false` is the
 * explicit opt-out. A failed verification closes the socket with
 * SOCKET_ERR_SSL_HAND before any data is read.
 *
 * Memory: the session record and everything mbed TLS allocates for it (its
 * record buffers, the parsed certificates, the handshake's big numbers) come
 * from the variable pool: about 1400 blocks while a session is open, up to
 * about 1950 during its handshake. When the pool cannot give them, the
 * connection fails with SOCKET_ERR_MEM, its "error" event, rather than an
 * exception: running out is not a fault of the script that asked for it.
 *
 * Invariants: sessions live in a native table indexed by socket number, one
 * pool allocation each (mbed TLS keeps pointers into them, and pool data
 * never moves); a socket has a session from its creation until
 * netCloseSocket, or until its socket is forgotten.
 */
#include "network.h"

#include "jsparse.h"

#if KAVORO_HAVE_MBEDTLS

#include <stdio.h>
#include <string.h>

#include <new>
#include <string>
#include <vector>

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/error.h>
#include <mbedtls/net_sockets.h>
#include <mbedtls/pk.h>
#include <mbedtls/ssl.h>
#include <mbedtls/x509_crt.h>

#include "jshardware.h"
#include "jsparse.h"
#include "jsvar.h"
#include "jsvariterator.h"
#include "jswrap_crypto.h"

#define TLS_SYSTEM_CA_FILE "/etc/ssl/certs/ca-certificates.crt"
/* An option string this long or shorter may name a file. */
#define TLS_FILE_NAME_MAX 100
#define TLS_VERIFY_INFO_MAX 512
static const unsigned char tlsPersonalisation[11] = {'K', 'a', 'v', 'o', 'r', 'o', ' ', 'T', 'L', 'S', 0};

struct TlsSession {
  int sckt;
  bool handshaking;
  int socketError; /* what the driver reported under the last failed bridge call */
  mbedtls_ctr_drbg_context drbg;
  mbedtls_pk_context key;
  mbedtls_x509_crt ownCert;
  mbedtls_x509_crt caCert;
  mbedtls_ssl_context ssl;
  mbedtls_ssl_config conf;

  explicit TlsSession(int socket) : sckt(socket), handshaking(true), socketError(0) {
    mbedtls_ctr_drbg_init(&drbg);
    mbedtls_pk_init(&key);
    mbedtls_x509_crt_init(&ownCert);
    mbedtls_x509_crt_init(&caCert);
    mbedtls_ssl_init(&ssl);
    mbedtls_ssl_config_init(&conf);
  }
  ~TlsSession() {
    mbedtls_ssl_free(&ssl);
    mbedtls_ssl_config_free(&conf);
    mbedtls_ctr_drbg_free(&drbg);
    mbedtls_x509_crt_free(&ownCert);
    mbedtls_x509_crt_free(&caCert);
    mbedtls_pk_free(&key);
  }
  TlsSession(const TlsSession &) = delete;
  TlsSession &operator=(const TlsSession &) = delete;
};

/* Raw pointers: a pool allocation must not be freed by a destructor that
 * runs at exit, after the pool has gone. */
static std::vector<TlsSession *> tlsSessions;
/* cryptoAllocFailures when the session being set up began. */
static unsigned int tlsAllocFailuresBefore;

static TlsSession *tlsGetSession(int sckt) {
  return sckt >= 0 && (size_t)sckt < tlsSessions.size() ? tlsSessions[(size_t)sckt] : nullptr;
}

static TlsSession *tlsSessionNew(int sckt) {
  void *memory = jsvMalloc(sizeof(TlsSession));
  return memory ? new (memory) TlsSession(sckt) : nullptr;
}

static void tlsSessionDelete(TlsSession *session) {
  if (!session) return;
  session->~TlsSession();
  jsvFree(session);
}

static bool tlsRanOutOfMemory(void) {
  return cryptoAllocFailures != tlsAllocFailuresBefore;
}

static int tlsEntropy(void *unused, unsigned char *out, size_t len) {
  NOT_USED(unused);
  for (size_t i = 0; i < len; i += 4) {
    unsigned int random = jshGetRandomNumber();
    for (size_t b = 0; b < 4 && i + b < len; b++) out[i + b] = (unsigned char)(random >> (8 * b));
  }
  return 0;
}

static int tlsBridgeSend(void *ctx, const unsigned char *buf, size_t len) {
  TlsSession *session = (TlsSession *)ctx;
  JsNetwork *net = networkGetCurrent();
  if (!net) return MBEDTLS_ERR_NET_SEND_FAILED;
  int sent = net->send(net, ST_TLS, session->sckt, buf, len);
  if (sent == 0 || sent == SOCKET_ERR_NO_CONN) return MBEDTLS_ERR_SSL_WANT_WRITE;
  if (sent < 0) {
    session->socketError = sent;
    return MBEDTLS_ERR_NET_SEND_FAILED;
  }
  return sent;
}

static int tlsBridgeRecv(void *ctx, unsigned char *buf, size_t len) {
  TlsSession *session = (TlsSession *)ctx;
  JsNetwork *net = networkGetCurrent();
  if (!net) return MBEDTLS_ERR_NET_RECV_FAILED;
  int received = net->recv(net, ST_TLS, session->sckt, buf, len);
  if (received == 0 || received == SOCKET_ERR_NO_CONN) return MBEDTLS_ERR_SSL_WANT_READ;
  if (received < 0) {
    session->socketError = received;
    return received == SOCKET_ERR_CLOSED ? MBEDTLS_ERR_NET_CONN_RESET : MBEDTLS_ERR_NET_RECV_FAILED;
  }
  return received;
}

/* A failed set-up step: an InternalError with the library's text, unless
 * the pool ran out under it. */
static bool tlsSetupFailed(const char *format, const char *what, int err) {
  if (tlsRanOutOfMemory()) return false;
  JsVar *text = jswrap_crypto_error_to_jsvar(err);
  jsExceptionHere(JSET_INTERNALERROR, format, what, text);
  jsvUnLock(text);
  return false;
}

static bool tlsReportFailure(const char *what, int err) {
  return tlsSetupFailed("HTTPS init failed! %s: %v\n", what, err);
}

static bool tlsReadHostFile(const char *name, std::string *out) {
  FILE *f = fopen(name, "rb");
  if (!f) return false;
  char buf[4096];
  size_t n;
  out->clear();
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0) out->append(buf, n);
  fclose(f);
  return !out->empty();
}

/* The bytes of a "ca", "cert" or "key" option: a function's result, the
 * contents of a file named by a short string, or the value's own bytes.
 * PEM text ends with a NUL, as mbed TLS wants it. */
static bool tlsGetOptionBytes(JsVar *options, const char *name, std::string *out) {
  JsVar *value = jsvObjectGetChild(options, name, 0);
  if (jsvIsFunction(value)) {
    JsVar *result = jspExecuteFunction(value, nullptr, 0, nullptr);
    jsvUnLock(value);
    value = result;
  }
  if (!value || jsvIsUndefined(value)) {
    jsvUnLock(value);
    return false;
  }
  bool found = false;
  if (jsvIsString(value) && jsvGetStringLength(value) <= TLS_FILE_NAME_MAX) {
    char fileName[TLS_FILE_NAME_MAX + 1];
    jsvGetString(value, fileName, sizeof(fileName));
    if (!strstr(fileName, "-----BEGIN")) {
      found = tlsReadHostFile(fileName, out);
      if (!found) jsWarn("File %q not found", value);
    }
  }
  if (!found) {
    int count = jsvIterateCallbackCount(value);
    out->assign(count > 0 ? (size_t)count : 0, '\0');
    if (count > 0) jsvIterateCallbackToBytes(value, (unsigned char *)out->data(), (unsigned)count);
    found = true;
  }
  jsvUnLock(value);
  if (out->find("-----BEGIN") != std::string::npos) out->push_back('\0');
  return true;
}

static bool tlsOptionIsFalse(JsVar *options, const char *name) {
  JsVar *v = jsvIsObject(options) ? jsvObjectGetChild(options, name, 0) : nullptr;
  bool isFalse = jsvIsBoolean(v) && !jsvGetBool(v);
  jsvUnLock(v);
  return isFalse;
}

static bool tlsSetup(TlsSession *s, JsVar *options) {
  int ret = mbedtls_ctr_drbg_seed(&s->drbg, tlsEntropy, nullptr, tlsPersonalisation, sizeof(tlsPersonalisation));
  if (ret) return tlsReportFailure("mbedtls_ctr_drbg_seed", ret);
  std::string bytes;
  bool haveCa = false, haveKey = false;
  if (jsvIsObject(options)) {
    if (tlsGetOptionBytes(options, "ca", &bytes)) {
      ret = bytes.empty() ? -1 : mbedtls_x509_crt_parse(&s->caCert, (const unsigned char *)bytes.data(), bytes.size());
      if (ret) return tlsReportFailure("mbedtls_x509_crt_parse of 'ca'", ret);
      haveCa = true;
    }
    if (tlsGetOptionBytes(options, "cert", &bytes)) {
      ret = bytes.empty() ? -1 : mbedtls_x509_crt_parse(&s->ownCert, (const unsigned char *)bytes.data(), bytes.size());
      if (ret) return tlsReportFailure("mbedtls_x509_crt_parse of 'cert'", ret);
    }
    if (tlsGetOptionBytes(options, "key", &bytes)) {
      ret = bytes.empty() ? -1 : mbedtls_pk_parse_key(&s->key, (const unsigned char *)bytes.data(), bytes.size(), nullptr, 0);
      if (ret) return tlsReportFailure("mbedtls_pk_parse_key", ret);
      haveKey = true;
    }
  }
  bool verify = !tlsOptionIsFalse(options, "rejectUnauthorized");
  /* Without a CA of its own a connection trusts what the system trusts;
   * a missing store then fails every verification. */
  if (verify && !haveCa && tlsReadHostFile(TLS_SYSTEM_CA_FILE, &bytes)) {
    /* Read here rather than by mbed TLS, so the whole store's text never
     * needs one run of the pool: only the parsed certificates live there. */
    bytes.push_back('\0');
    mbedtls_x509_crt_parse(&s->caCert, (const unsigned char *)bytes.data(), bytes.size());
  }

  ret = mbedtls_ssl_config_defaults(&s->conf, MBEDTLS_SSL_IS_CLIENT, MBEDTLS_SSL_TRANSPORT_STREAM, MBEDTLS_SSL_PRESET_DEFAULT);
  if (ret) return tlsReportFailure("mbedtls_ssl_config_defaults returned", ret);
  if (haveKey) {
    ret = mbedtls_ssl_conf_own_cert(&s->conf, &s->ownCert, &s->key);
    if (ret) return tlsReportFailure("mbedtls_ssl_conf_own_cert", ret);
  }
  /* Optional: the result is checked once the handshake is done, so the
   * failure can be told apart from other handshake errors. */
  mbedtls_ssl_conf_authmode(&s->conf, verify ? MBEDTLS_SSL_VERIFY_OPTIONAL : MBEDTLS_SSL_VERIFY_NONE);
  mbedtls_ssl_conf_ca_chain(&s->conf, &s->caCert, nullptr);
  mbedtls_ssl_conf_rng(&s->conf, mbedtls_ctr_drbg_random, &s->drbg);
  ret = mbedtls_ssl_setup(&s->ssl, &s->conf);
  if (ret) return tlsSetupFailed("Failed! %s: %v\n", "mbedtls_ssl_setup", ret);
  JsVar *host = jsvIsObject(options) ? jsvObjectGetChild(options, "host", 0) : nullptr;
  char hostName[256] = "localhost";
  if (host) {
    JsVar *text = jsvAsString(host);
    jsvGetString(text, hostName, sizeof(hostName));
    jsvUnLock(text);
  }
  jsvUnLock(host);
  ret = mbedtls_ssl_set_hostname(&s->ssl, hostName);
  if (ret) return tlsReportFailure("mbedtls_ssl_set_hostname", ret);
  mbedtls_ssl_set_bio(&s->ssl, s, tlsBridgeSend, tlsBridgeRecv, nullptr);
  /* A CA store cut short by the pool would refuse servers it trusts. */
  return !tlsRanOutOfMemory();
}

int netTlsSessionCreate(JsNetwork *net, int sckt, JsVar *options) {
  NOT_USED(net);
  if (sckt < 0) return SOCKET_ERR_BAD_ARG;
  tlsAllocFailuresBefore = cryptoAllocFailures;
  TlsSession *session = tlsSessionNew(sckt);
  if (!session || !tlsSetup(session, options)) {
    tlsSessionDelete(session);
    return tlsRanOutOfMemory() ? SOCKET_ERR_MEM : SOCKET_ERR_UNKNOWN;
  }
  netTlsSessionFree(sckt);
  if ((size_t)sckt >= tlsSessions.size()) tlsSessions.resize((size_t)sckt + 1);
  tlsSessions[(size_t)sckt] = session;
  return 0;
}

void netTlsSessionFree(int sckt) {
  TlsSession *session = tlsGetSession(sckt);
  if (!session) return;
  tlsSessions[(size_t)sckt] = nullptr;
  tlsSessionDelete(session);
}

/* The socket error for a failed library call: the pool running out under
 * it, the driver's own error, or otherwise. */
static int tlsCallError(TlsSession *s, unsigned int failuresBefore, int otherwise) {
  if (cryptoAllocFailures != failuresBefore) return SOCKET_ERR_MEM;
  if (s->socketError) return s->socketError;
  return otherwise;
}

/* Advances the handshake: 0 when done, SOCKET_ERR_NO_CONN while it runs,
 * another negative code when it failed. */
static int tlsHandshake(TlsSession *s) {
  if (!s->handshaking) return 0;
  unsigned int failuresBefore = cryptoAllocFailures;
  int ret = mbedtls_ssl_handshake(&s->ssl);
  if (ret == MBEDTLS_ERR_SSL_WANT_READ || ret == MBEDTLS_ERR_SSL_WANT_WRITE) return SOCKET_ERR_NO_CONN;
  if (ret) {
    int error = tlsCallError(s, failuresBefore, SOCKET_ERR_SSL_HAND);
    if (error != SOCKET_ERR_SSL_HAND) return error;
    JsVar *text = jswrap_crypto_error_to_jsvar(ret);
    jsWarn("Failed! mbedtls_ssl_handshake returned %v\n", text);
    jsvUnLock(text);
    return SOCKET_ERR_SSL_HAND;
  }
  uint32_t flags = mbedtls_ssl_get_verify_result(&s->ssl);
  if (flags && s->conf.authmode != MBEDTLS_SSL_VERIFY_NONE) {
    char info[TLS_VERIFY_INFO_MAX];
    mbedtls_x509_crt_verify_info(info, sizeof(info), "  ! ", flags);
    jsWarn("Failed! %s\n", info);
    return SOCKET_ERR_SSL_HAND;
  }
  s->handshaking = false;
  return 0;
}

int netTlsRecv(JsNetwork *net, int sckt, void *buf, size_t len) {
  NOT_USED(net);
  TlsSession *s = tlsGetSession(sckt);
  if (!s) return SOCKET_ERR_CLOSED;
  int state = tlsHandshake(s);
  if (state) return state;
  unsigned int failuresBefore = cryptoAllocFailures;
  int ret = mbedtls_ssl_read(&s->ssl, (unsigned char *)buf, len);
  if (ret > 0) return ret;
  if (ret == MBEDTLS_ERR_SSL_WANT_READ || ret == MBEDTLS_ERR_SSL_WANT_WRITE) return 0;
  /* The peer's close notify, or a plain end of the stream, is a normal end. */
  if (ret == 0 || ret == MBEDTLS_ERR_SSL_PEER_CLOSE_NOTIFY) return SOCKET_ERR_CLOSED;
  return tlsCallError(s, failuresBefore, SOCKET_ERR_SSL_INVALID);
}

int netTlsSend(JsNetwork *net, int sckt, const void *buf, size_t len) {
  NOT_USED(net);
  TlsSession *s = tlsGetSession(sckt);
  if (!s) return SOCKET_ERR_CLOSED;
  int state = tlsHandshake(s);
  if (state == SOCKET_ERR_NO_CONN) return 0;
  if (state) return state;
  unsigned int failuresBefore = cryptoAllocFailures;
  int ret = mbedtls_ssl_write(&s->ssl, (const unsigned char *)buf, len);
  if (ret >= 0) return ret;
  if (ret == MBEDTLS_ERR_SSL_WANT_READ || ret == MBEDTLS_ERR_SSL_WANT_WRITE) return 0;
  return tlsCallError(s, failuresBefore, SOCKET_ERR_SSL_INVALID);
}

#else

int netTlsSessionCreate(JsNetwork *net, int sckt, JsVar *options) {
  NOT_USED(net);
  NOT_USED(sckt);
  NOT_USED(options);
  jsExceptionHere(JSET_INTERNALERROR, "TLS is not available in this build");
  return SOCKET_ERR_UNKNOWN;
}

void netTlsSessionFree(int sckt) {
  NOT_USED(sckt);
}

int netTlsRecv(JsNetwork *net, int sckt, void *buf, size_t len) {
  NOT_USED(net);
  NOT_USED(sckt);
  NOT_USED(buf);
  NOT_USED(len);
  return SOCKET_ERR_CLOSED;
}

int netTlsSend(JsNetwork *net, int sckt, const void *buf, size_t len) {
  NOT_USED(net);
  NOT_USED(sckt);
  NOT_USED(buf);
  NOT_USED(len);
  return SOCKET_ERR_CLOSED;
}

#endif
