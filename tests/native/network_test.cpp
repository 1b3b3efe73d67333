// Network layer and the Linux socket driver on 127.0.0.1: the network
// record, name resolution short cuts, address text, error texts, TCP and
// UDP through the driver, and descriptor hygiene (no leaks over many
// connections, descriptors above 1023).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "jsparse.h"
#include "jsvar.h"
#include "jswrapper.h"
#include "network.h"
#include "network_linux.h"

namespace {

// Drives the network layer and the socket driver through real loopback sockets and checks results,
// error codes and clean-up. The fixture starts the interpreter, notes memory use and the driver's
// open socket count, and compares both again at the end. In between, a test loads a JsNetwork
// record, which makes it the current network, opens sockets through it, closes them and calls
// networkFree. Driver calls return at once instead of waiting, so results that depend on the
// kernel are polled with retry.
const uint8_t LOOPBACK[4] = {127, 0, 0, 1};

// Copying the bytes keeps them in network order whatever the machine's byte order, so the value
// can go straight into s_addr.
uint32_t loopback() {
  uint32_t ip;
  memcpy(&ip, LOOPBACK, 4);
  return ip;
}

// The directory stream has a descriptor of its own, which is listed too, so the result is one too
// high. Comparing two calls cancels that out. Gives -1 if the directory cannot be opened.
int countOpenDescriptors() {
  int count = 0;
  DIR *dir = opendir("/proc/self/fd");
  if (!dir) return -1;
  while (struct dirent *e = readdir(dir))
    if (e->d_name[0] != '.') count++;
  closedir(dir);
  return count;
}

// Listeners here are created with port 0, which lets the kernel pick a free one; this asks which
// it picked. The result is in host byte order, and 0 means the query failed.
unsigned short localPort(int fd) {
  struct sockaddr_in addr;
  socklen_t len = sizeof(addr);
  if (getsockname(fd, (struct sockaddr *)&addr, &len) != 0) return 0;
  return ntohs(addr.sin_port);
}

/* Repeats op until it gives something other than `pending`, for at most
 * two seconds; returns the last result. */
template <typename Op> int retry(Op op, int pending) {
  // The steady clock is unaffected by changes to the system time, so the limit stays two seconds.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  int r = op();
  // What counts as pending depends on the call: 0 for a receive without data, -1 for an accept,
  // SOCKET_ERR_NO_CONN for a connect. On timeout that same value is returned, so the caller's
  // check fails instead of the test hanging.
  while (r == pending && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    r = op();
  }
  return r;
}

class NetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    jsvInit(0);
    jspInit();
    jswrap_network_linux_init();
    // Both baselines are taken after initialisation, so what the interpreter and driver set up for
    // themselves does not count as a leak.
    usedBefore = jsvGetMemoryUsage();
    socketsBefore = net_linux_getOpenSocketCount();
    networkState = NETWORKSTATE_ONLINE;
  }
  // Checks for leaks while the interpreter is still up, then shuts down in the reverse order of
  // SetUp. A test must have released its variables, closed its sockets and called networkFree by
  // now.
  void TearDown() override {
    EXPECT_EQ(networkGetCurrent(), nullptr) << "a network was left current";
    EXPECT_EQ(socketsBefore, net_linux_getOpenSocketCount()) << "sockets left open";
    // The stored record outlives networkFree so that it can be loaded again. It has to go before
    // memory use is compared, or its blocks would look like a leak.
    jsvObjectRemoveChild(execInfo.hiddenRoot, "net");
    EXPECT_EQ(usedBefore, jsvGetMemoryUsage()) << "blocks leaked";
    networkState = NETWORKSTATE_ONLINE;
    jspKill();
    jsvKill();
  }
  /* Options {host:"127.0.0.1"} so listening sockets bind loopback only. */
  JsVar *loopbackOptions() {
    JsVar *options = jsvNewObject();
    jsvObjectSetChildAndUnLock(options, "host", jsvNewFromString("127.0.0.1"));
    return options;
  }
  // Takes over the caller's reference to extraOptions and unlocks it, whether or not the socket
  // was created. Host 0 and port 0 ask for a listener on a port the kernel chooses; localPort
  // finds it. The caller closes the socket.
  int listenLoopback(JsNetwork *net, SocketType type, JsVar *extraOptions = nullptr) {
    JsVar *options = extraOptions ? extraOptions : loopbackOptions();
    int s = net->createsocket(net, type, 0, 0, options);
    jsvUnLock(options);
    return s;
  }
  // Gives an empty string when no exception is pending. Both variables are unlocked here, since a
  // forgotten lock would fail the memory check in TearDown.
  std::string exceptionText() {
    JsVar *e = jspGetException();
    char text[200] = "";
    if (e) {
      JsVar *msg = jsvObjectGetChild(e, "message", 0);
      jsvGetString(msg, text, sizeof(text));
      jsvUnLock2(msg, e);
    }
    return text;
  }
  unsigned int usedBefore = 0;
  int socketsBefore = 0;
};

TEST_F(NetTest, RecordIsCreatedWithDefaultsAndLoaded) {
  // Asking whether a record exists must not create one; the load below does that.
  EXPECT_FALSE(networkWasCreated());
  JsNetwork net;
  ASSERT_TRUE(networkGetFromVar(&net));
  EXPECT_EQ(networkGetCurrent(), &net);
  EXPECT_TRUE(networkWasCreated());
  EXPECT_EQ(net.data.type, JSNETWORKTYPE_SOCKET);
  EXPECT_EQ(net.data.device, 0);
  EXPECT_EQ(net.data.pinCS, PIN_UNDEFINED);
  EXPECT_EQ(net.data.pinIRQ, PIN_UNDEFINED);
  EXPECT_EQ(net.data.pinEN, PIN_UNDEFINED);
  EXPECT_EQ(net.data.recvBufferSize, 0);
  EXPECT_EQ(net.chunkSize, 536);
  EXPECT_EQ(net.recv, net_linux_recv);
  // The settings are kept in a script string of 12 bytes, so a change in the size of the stored
  // data shows up here.
  EXPECT_EQ(jsvGetStringLength(net.networkVar), 12u);

  net.data.recvBufferSize = 2048;  // a larger receive buffer widens each step
  // Changes to net.data live in this local copy until networkSet writes them back; the reload
  // below sees 2048 because of this call.
  networkSet(&net);
  networkFree(&net);
  EXPECT_EQ(networkGetCurrent(), nullptr);
  ASSERT_TRUE(networkGetFromVar(&net));
  EXPECT_EQ(net.chunkSize, 2048);
  networkFree(&net);

  net.data.recvBufferSize = 100;  // smaller than the default changes nothing
  ASSERT_TRUE(networkGetFromVar(&net));
  net.data.recvBufferSize = 100;
  networkSet(&net);
  networkFree(&net);
  ASSERT_TRUE(networkGetFromVar(&net));
  // The chunk size is the larger of the default and the receive buffer: 2048 against 536 gave 2048
  // above, 100 against 536 stays 536.
  EXPECT_EQ(net.chunkSize, 536);
  networkFree(&net);
}

TEST_F(NetTest, LoadFailuresLeaveNoNetworkCurrent) {
  // The first two rows store a device type that cannot be loaded; the last two keep a good type
  // and change the connection state. ifOnline picks the load function that checks that state.
  struct Case {
    JsNetworkType type;
    JsNetworkState state;
    bool ifOnline;
    const char *message;
  } cases[] = {
      {(JsNetworkType)7, NETWORKSTATE_ONLINE, false, "Unknown network device 7"},
      {JSNETWORKTYPE_CC3000, NETWORKSTATE_ONLINE, false, "Unknown network device 1"},
      {JSNETWORKTYPE_SOCKET, NETWORKSTATE_OFFLINE, true, "Not connected to the internet"},
      {JSNETWORKTYPE_SOCKET, NETWORKSTATE_INVOLUNTARY_DISCONNECT, true, "Not connected to the internet"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    JsNetwork net;
    // Start from a valid record and then overwrite its type, so that the failure comes from
    // loading and not from creating. networkFree must follow, because creating also makes the
    // network current.
    ASSERT_TRUE(networkCreate(&net, JSNETWORKTYPE_SOCKET));
    net.data.type = c.type;
    networkSet(&net);
    networkFree(&net);
    networkState = c.state;
    bool loaded = c.ifOnline ? networkGetFromVarIfOnline(&net) : networkGetFromVar(&net);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(networkGetCurrent(), nullptr);
    // After a failed load the caller must not call networkFree, so the record has to hold no
    // variable that would need unlocking.
    EXPECT_EQ(net.networkVar, nullptr);
    EXPECT_EQ(exceptionText(), c.message);
    // Clears the pending error, so that the next case starts clean and reports its own message.
    jspExecuteClearBits(EXEC_ERROR_MASK);
    networkState = NETWORKSTATE_ONLINE;
  }
  // Raising made the error class a global; that is not the network's doing.
  jsvObjectRemoveChild(execInfo.root, "InternalError");
  // Objects that refer to each other are not freed by dropping the global alone; collect them
  // before TearDown compares memory use.
  jsvGarbageCollect();
}

// Pins the text for codes -1 to -15. Codes outside the table, such as -16 and -1000, must fall
// back to "unknown error" and not read past its end.
TEST_F(NetTest, ErrorTexts) {
  struct Case {
    int code;
    const char *text;
  } cases[] = {
      {-1, "connection closed"}, {-2, "out of memory"},  {-3, "timeout"},     {-4, "no route"},
      {-5, "busy"},              {-6, "not found"},      {-7, "max sockets"}, {-8, "unsent data"},
      {-9, "connection reset"},  {-10, "unknown error"}, {-11, "no connection"}, {-12, "bad argument"},
      {-13, "SSL handshake failed"}, {-14, "invalid SSL data"}, {-15, "no response"},
      {-16, "unknown error"},    {-1000, "unknown error"},
  };
  for (const Case &c : cases) EXPECT_STREQ(socketErrorString(c.code), c.text) << c.code;
  // Zero and positive results are byte counts, not errors, so they have no text.
  EXPECT_EQ(socketErrorString(0), nullptr);
  EXPECT_EQ(socketErrorString(3), nullptr);
}

// A global, because the resolver is installed as a plain function pointer and cannot carry state.
// It is reset before each case.
int resolverCalls;
// Stands in for the driver's resolver. On a little-endian machine 0x04030201 lies in memory as 1,
// 2, 3, 4, the address expected wherever the driver is asked.
void countingResolver(JsNetwork *, char *, uint32_t *outIp) {
  resolverCalls++;
  *outIp = 0x04030201;
}

TEST_F(NetTest, HostByNameShortCuts) {
  struct Case {
    const char *name;
    uint8_t expected[4];
    bool asksDriver;
  } cases[] = {
      {"localhost", {127, 0, 0, 1}, false},
      {"192.168.1.10", {192, 168, 1, 10}, false},
      {"300.1.2.257", {44, 1, 2, 1}, false},  // each number modulo 256
      {"10.0.0.2", {10, 0, 0, 2}, false},
      {"0.0.0.0", {1, 2, 3, 4}, true},        // the all-zero result goes to the resolver
      {"example.invalid", {1, 2, 3, 4}, true},
      {"1.2.3.4x", {1, 2, 3, 4}, true},
  };
  JsNetwork net;
  ASSERT_TRUE(networkGetFromVar(&net));
  // Replaces the function in this loaded record, so no case depends on the machine's name service.
  net.gethostbyname = countingResolver;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    resolverCalls = 0;
    char name[64];
    strcpy(name, c.name);
    uint32_t ip = 0xFFFFFFFF;
    networkGetHostByName(&net, name, &ip);
    uint8_t bytes[4];
    memcpy(bytes, &ip, 4);
    EXPECT_EQ(0, memcmp(bytes, c.expected, 4));
    EXPECT_EQ(resolverCalls, c.asksDriver ? 1 : 0);
  }
  networkFree(&net);
}

TEST_F(NetTest, HostResolverOfTheSystem) {
  JsNetwork net;
  ASSERT_TRUE(networkGetFromVar(&net));
  char name[] = "localhost";
  uint32_t ip = 0;
  net_linux_gethostbyname(&net, name, &ip);
  EXPECT_EQ(ip, loopback());
  // The top-level domain "invalid" is reserved and does not resolve.
  char unknown[] = "no-such-host.invalid";
  // A non-zero start shows that a failed lookup writes 0 instead of leaving the old value.
  ip = 0xFFFF;
  net_linux_gethostbyname(&net, unknown, &ip);
  EXPECT_EQ(ip, 0u);
  networkFree(&net);
}

TEST_F(NetTest, AddressText) {
  unsigned char ip[4] = {10, 0, 0, 2};
  unsigned char mac[6] = {0x5c, 0xcf, 0x7f, 0x00, 0xab, 0x0f};
  struct Case {
    unsigned char *bytes;
    int count;
    unsigned base;
    char sep;
    const char *text;
  } cases[] = {
      {ip, 4, 10, '.', "10.0.0.2"},
      {ip, -4, 10, '.', "2.0.0.10"},
      {mac, 6, 16, ':', "5c:cf:7f:00:ab:0f"},
      {ip, 4, 16, 0, "0a000002"},
  };
  for (const Case &c : cases) {
    JsVar *s = networkGetAddressAsString(c.bytes, c.count, c.base, c.sep);
    char text[40];
    jsvGetString(s, text, sizeof(text));
    EXPECT_STREQ(text, c.text);
    jsvUnLock(s);
  }
}

TEST_F(NetTest, TcpConnectAcceptSendRecvClose) {
  JsNetwork net;
  ASSERT_TRUE(networkGetFromVar(&net));
  int server = listenLoopback(&net, ST_NORMAL);
  ASSERT_GE(server, 0);
  unsigned short port = localPort(server);
  ASSERT_NE(port, 0);
  EXPECT_LT(net_linux_accept(&net, server), 0) << "nothing is waiting";

  int client = netCreateSocket(&net, ST_NORMAL, loopback(), port, nullptr);
  ASSERT_GE(client, 0);
  // Until the connection is up the client reports "no connection"; then 0.
  int state = retry([&] { return net_linux_recv(&net, ST_NORMAL, client, nullptr, 0); }, SOCKET_ERR_NO_CONN);
  EXPECT_EQ(state, 0);
  int accepted = retry([&] { return netAccept(&net, server); }, -1);
  ASSERT_GE(accepted, 0);

  char buf[600];
  // Zero means the connection is open but has no data; a closed or broken one gives a negative
  // code.
  EXPECT_EQ(netRecv(&net, ST_NORMAL, accepted, buf, sizeof(buf)), 0) << "nothing sent yet";
  EXPECT_EQ(netSend(&net, ST_NORMAL, client, "hello", 5), 5);
  int got = retry([&] { return netRecv(&net, ST_NORMAL, accepted, buf, sizeof(buf)); }, 0);
  ASSERT_EQ(got, 5);
  EXPECT_EQ(std::string(buf, 5), "hello");

  // Receives take at most the buffer length; the rest waits.
  EXPECT_EQ(netSend(&net, ST_NORMAL, accepted, "0123456789", 10), 10);
  // With room for 4 of the 10 bytes, the first call returns "0123" and the next one the remaining
  // 6.
  got = retry([&] { return netRecv(&net, ST_NORMAL, client, buf, 4); }, 0);
  EXPECT_EQ(got, 4);
  got = retry([&] { return netRecv(&net, ST_NORMAL, client, buf + 4, sizeof(buf) - 4); }, 0);
  EXPECT_EQ(got, 6);
  EXPECT_EQ(std::string(buf, 10), "0123456789");

  // The peer closing shows as "connection closed" on the other side.
  netCloseSocket(&net, ST_NORMAL, client);
  got = retry([&] { return netRecv(&net, ST_NORMAL, accepted, buf, sizeof(buf)); }, 0);
  EXPECT_EQ(got, SOCKET_ERR_CLOSED);
  // Writing to a socket whose peer has gone fails without a signal.
  int sent = 0;
  // The first sends can still succeed, because the kernel accepts the data before the peer's reset
  // comes back. Keep trying for about 50 ms until one fails.
  for (int i = 0; i < 50 && sent >= 0; i++) {
    sent = netSend(&net, ST_NORMAL, accepted, "x", 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_LT(sent, 0);

  netCloseSocket(&net, ST_NORMAL, accepted);
  netCloseSocket(&net, ST_NORMAL, server);
  networkFree(&net);
}

TEST_F(NetTest, TcpErrors) {
  JsNetwork net;
  ASSERT_TRUE(networkGetFromVar(&net));
  // A port nobody listens on: the connect fails later, as a reset.
  int probe = listenLoopback(&net, ST_NORMAL);
  ASSERT_GE(probe, 0);
  // A port that was bound a moment ago and then closed is very likely to have no listener.
  unsigned short deadPort = localPort(probe);
  netCloseSocket(&net, ST_NORMAL, probe);
  int client = netCreateSocket(&net, ST_NORMAL, loopback(), deadPort, nullptr);
  // The connect may also be refused at once, in which case there is no socket to ask.
  if (client >= 0) {
    // A null buffer of length 0 reads nothing and just asks for the state of the connection.
    int r = retry([&] { return netRecv(&net, ST_NORMAL, client, nullptr, 0); }, SOCKET_ERR_NO_CONN);
    EXPECT_EQ(r, SOCKET_ERR_RESET);
    netCloseSocket(&net, ST_NORMAL, client);
  }

  // A second listener on a port in use fails to bind.
  int server = listenLoopback(&net, ST_NORMAL);
  ASSERT_GE(server, 0);
  JsVar *options = loopbackOptions();
  EXPECT_EQ(net.createsocket(&net, ST_NORMAL, 0, localPort(server), options), -1);
  jsvUnLock(options);

  // Operations on numbers that are not open sockets of this driver.
  char buf[8];
  EXPECT_EQ(netRecv(&net, ST_NORMAL, 100000, buf, sizeof(buf)), SOCKET_ERR_CLOSED);
  EXPECT_EQ(netSend(&net, ST_NORMAL, 100000, buf, sizeof(buf)), SOCKET_ERR_CLOSED);
  EXPECT_LT(netAccept(&net, 100000), 0);
  // An open descriptor that the driver did not create. Closing it through the driver must do
  // nothing, as the number may have been reused by other code.
  int file = open("/dev/null", O_RDONLY);
  ASSERT_GE(file, 0);
  netCloseSocket(&net, ST_NORMAL, file);
  EXPECT_NE(fcntl(file, F_GETFD), -1) << "closing a stale number closed someone else's file";
  close(file);

  netCloseSocket(&net, ST_NORMAL, server);
  networkFree(&net);
}

TEST_F(NetTest, UdpDatagramsCarryTheHeader) {
  JsNetwork net;
  ASSERT_TRUE(networkGetFromVar(&net));
  int bound = listenLoopback(&net, ST_UDP);
  ASSERT_GE(bound, 0);
  unsigned short port = localPort(bound);

  // A datagram from a plain socket arrives with the sender's address.
  int peer = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(peer, 0);
  struct sockaddr_in peerAddr = {};
  peerAddr.sin_family = AF_INET;
  peerAddr.sin_addr.s_addr = loopback();
  // Binding to port 0 gives the peer its port now, so it is known before the datagram is sent.
  ASSERT_EQ(bind(peer, (struct sockaddr *)&peerAddr, sizeof(peerAddr)), 0);
  unsigned short peerPort = localPort(peer);
  struct sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = loopback();
  to.sin_port = htons(port);
  ASSERT_EQ(sendto(peer, "abcde", 5, 0, (struct sockaddr *)&to, sizeof(to)), 5);

  uint8_t buf[64];
  int got = retry([&] { return netRecv(&net, ST_UDP, bound, buf, sizeof(buf)); }, 0);
  // Eight bytes of header plus five of payload.
  ASSERT_EQ(got, 13);
  // Four address bytes, then port and payload length, each low byte first: a length of 5 is stored
  // as 5, 0.
  const uint8_t header[8] = {127, 0, 0, 1, (uint8_t)(peerPort & 255), (uint8_t)(peerPort >> 8), 5, 0};
  EXPECT_EQ(0, memcmp(buf, header, 8));
  EXPECT_EQ(0, memcmp(buf + 8, "abcde", 5));
  EXPECT_EQ(netRecv(&net, ST_UDP, bound, buf, sizeof(buf)), 0) << "one datagram per receive";
  EXPECT_EQ(netRecv(&net, ST_UDP, bound, buf, 8), 0) << "nothing waiting is not an error";

  // Sending takes the destination from the header and sends `length` bytes.
  int client = netCreateSocket(&net, ST_UDP, loopback(), peerPort, nullptr);
  ASSERT_GE(client, 0);
  uint8_t packet[8 + 7];
  JsNetUDPPacketHeader out;
  memcpy(out.host, LOOPBACK, 4);
  // The header holds the port in host order, unlike sin_port above.
  out.port = peerPort;
  out.length = 4;
  memcpy(packet, &out, 8);
  memcpy(packet + 8, "wxyz!!!", 7);
  // The count includes the header: 8 + 4 = 12. The three "!" lie beyond the stated length and are
  // not sent.
  EXPECT_EQ(netSend(&net, ST_UDP, client, packet, sizeof(packet)), 12);
  char received[16];
  struct pollfd p = {peer, POLLIN, 0};
  // The peer is an ordinary blocking socket, so wait with a limit before recv; a lost datagram
  // then fails the test instead of hanging it.
  ASSERT_EQ(poll(&p, 1, 2000), 1);
  EXPECT_EQ(recv(peer, received, sizeof(received), 0), 4);
  EXPECT_EQ(std::string(received, 4), "wxyz");

  // A header claiming more payload than given is refused.
  out.length = 100;
  memcpy(packet, &out, 8);
  EXPECT_EQ(netSend(&net, ST_UDP, client, packet, sizeof(packet)), SOCKET_ERR_BAD_ARG);
  // Five bytes cannot even hold the header.
  EXPECT_EQ(netSend(&net, ST_UDP, client, packet, 5), SOCKET_ERR_BAD_ARG);

  close(peer);
  netCloseSocket(&net, ST_UDP, client);
  netCloseSocket(&net, ST_UDP, bound);
  networkFree(&net);
}

TEST_F(NetTest, ReceiveBufferSizeIsApplied) {
  JsNetwork net;
  ASSERT_TRUE(networkGetFromVar(&net));
  // Must be set before the socket is created, since that is when the driver applies it. The loaded
  // copy is enough; no networkSet is needed.
  net.data.recvBufferSize = 65536;
  int server = listenLoopback(&net, ST_NORMAL);
  ASSERT_GE(server, 0);
  int size = 0;
  socklen_t len = sizeof(size);
  ASSERT_EQ(getsockopt(server, SOL_SOCKET, SO_RCVBUF, &size, &len), 0);
  // Linux reports twice the size requested, so test for at least this much.
  EXPECT_GE(size, 65536);
  netCloseSocket(&net, ST_NORMAL, server);
  networkFree(&net);
}

TEST_F(NetTest, WaitDescriptorsListOpenSockets) {
  JsNetwork net;
  ASSERT_TRUE(networkGetFromVar(&net));
  int server = listenLoopback(&net, ST_NORMAL);
  ASSERT_GE(server, 0);
  int client = netCreateSocket(&net, ST_NORMAL, loopback(), localPort(server), nullptr);
  ASSERT_GE(client, 0);
  struct pollfd fds[64];
  int n = net_linux_getWaitDescriptors(fds, 64);
  bool sawServer = false, sawClient = false;
  for (int i = 0; i < n; i++) {
    // A listener waits for incoming connections only, while the client may wait for reading,
    // writing or both.
    if (fds[i].fd == server) sawServer = fds[i].events == POLLIN;
    if (fds[i].fd == client) sawClient = fds[i].events & (POLLIN | POLLOUT);
  }
  EXPECT_TRUE(sawServer);
  EXPECT_TRUE(sawClient);
  // The listener becomes readable when a connection waits: a sleeper wakes.
  EXPECT_GE(poll(fds, (nfds_t)n, 2000), 1);
  EXPECT_EQ(net_linux_getWaitDescriptors(fds, 1), 1) << "never more than asked for";
  netCloseSocket(&net, ST_NORMAL, client);
  netCloseSocket(&net, ST_NORMAL, server);
  // Counted relative to n, so any other descriptors the driver lists do not matter.
  EXPECT_EQ(net_linux_getWaitDescriptors(fds, 64), n - 2);
  networkFree(&net);
}

TEST_F(NetTest, ThousandConnectionsLeaveNoDescriptorBehind) {
  JsNetwork net;
  ASSERT_TRUE(networkGetFromVar(&net));
  int server = listenLoopback(&net, ST_NORMAL);
  ASSERT_GE(server, 0);
  unsigned short port = localPort(server);
  // Taken with the listener already open, so it belongs to both counts.
  int before = countOpenDescriptors();
  int accepted = 0;
  for (int i = 0; i < 1000; i++) {
    int client = netCreateSocket(&net, ST_NORMAL, loopback(), port, nullptr);
    ASSERT_GE(client, 0) << "cycle " << i;
    // The connection may not have reached the listener's queue yet, so accept is retried.
    int peer = retry([&] { return netAccept(&net, server); }, -1);
    if (peer >= 0) {
      accepted++;
      netCloseSocket(&net, ST_NORMAL, peer);
    }
    netCloseSocket(&net, ST_NORMAL, client);
  }
  EXPECT_EQ(accepted, 1000);
  EXPECT_EQ(countOpenDescriptors(), before);
  netCloseSocket(&net, ST_NORMAL, server);
  networkFree(&net);
}

// An fd_set has room for descriptors 0 to 1023, so code built on select cannot handle higher ones.
// Filling the low numbers forces the driver's sockets above that line.
TEST_F(NetTest, DescriptorsAbove1023Work) {
  struct rlimit limit;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  const rlim_t needed = 1200;
  struct rlimit old = limit;
  if (limit.rlim_cur < needed) {
    // A process may raise its soft limit up to the hard limit without privileges, but not beyond
    // it.
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < needed) GTEST_SKIP() << "descriptor limit too low";
    limit.rlim_cur = needed;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  }
  std::vector<int> fillers;
  int filler;
  while ((filler = open("/dev/null", O_RDONLY)) >= 0 && filler < 1100) fillers.push_back(filler);
  // The descriptor that ended the loop must stay open too. The kernel hands out the lowest free
  // number, so with everything up to 1100 taken the sockets start at 1101.
  if (filler >= 0) fillers.push_back(filler);

  JsNetwork net;
  ASSERT_TRUE(networkGetFromVar(&net));
  int server = listenLoopback(&net, ST_NORMAL);
  ASSERT_GT(server, 1023);
  int client = netCreateSocket(&net, ST_NORMAL, loopback(), localPort(server), nullptr);
  ASSERT_GT(client, 1023);
  int peer = retry([&] { return netAccept(&net, server); }, -1);
  ASSERT_GT(peer, 1023);
  int r = retry([&] { return netSend(&net, ST_NORMAL, client, "hi", 2); }, 0);
  EXPECT_EQ(r, 2);
  char buf[4];
  EXPECT_EQ(retry([&] { return netRecv(&net, ST_NORMAL, peer, buf, sizeof(buf)); }, 0), 2);
  for (int s : {peer, client, server}) netCloseSocket(&net, ST_NORMAL, s);
  networkFree(&net);
  for (int f : fillers) close(f);
  // The limit applies to the whole process, so put it back for the tests that follow.
  setrlimit(RLIMIT_NOFILE, &old);
}

}  // namespace
