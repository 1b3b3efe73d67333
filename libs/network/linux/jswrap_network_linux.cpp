/*
 * Plugs the Linux socket driver into the layers above it at every start:
 * the network layer takes it for JSNETWORKTYPE_SOCKET records, and the
 * hardware layer's idle sleep also waits on its sockets, so network input
 * wakes the event loop at once.
 */
#include "jshardware.h"
#include "jswrapper.h"
#include "network_linux.h"

//@jsw init jswrap_network_linux_init
void jswrap_network_linux_init(void) {
  networkSetDriver(JSNETWORKTYPE_SOCKET, netSetCallbacks_linux);
  jshSetSleepWaitDescriptors(net_linux_getWaitDescriptors);
}
