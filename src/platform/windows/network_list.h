#pragma once
// The system's network list manager, as far as the program listens to it:
// the machine's connectivity changes (INetworkListManagerEvents, through the
// manager's connection point). Declared from Microsoft's published
// reference (netlistmgr.h: identifiers, method order).
#include <windows.h>
#include <unknwn.h>

namespace hl::platform::windows_backend::netlist {

// NLM_CONNECTIVITY (flags)
enum NLM_CONNECTIVITY : int {
  NLM_CONNECTIVITY_DISCONNECTED = 0x0,
  NLM_CONNECTIVITY_IPV4_NOTRAFFIC = 0x1,
  NLM_CONNECTIVITY_IPV6_NOTRAFFIC = 0x2,
  NLM_CONNECTIVITY_IPV4_SUBNET = 0x10,
  NLM_CONNECTIVITY_IPV4_LOCALNETWORK = 0x20,
  NLM_CONNECTIVITY_IPV4_INTERNET = 0x40,
  NLM_CONNECTIVITY_IPV6_SUBNET = 0x100,
  NLM_CONNECTIVITY_IPV6_LOCALNETWORK = 0x200,
  NLM_CONNECTIVITY_IPV6_INTERNET = 0x400,
};

// INetworkListManagerEvents {dcb00001-570f-4a9b-8d69-199fdba5723b}: the sink
// the program implements.
struct INetworkListManagerEvents : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE ConnectivityChanged(NLM_CONNECTIVITY newConnectivity) = 0;
};
inline constexpr GUID kIID_INetworkListManagerEvents{
    0xdcb00001, 0x570f, 0x4a9b, {0x8d, 0x69, 0x19, 0x9f, 0xdb, 0xa5, 0x72, 0x3b}};

// The NetworkListManager class {dcb00c01-570f-4a9b-8d69-199fdba5723b}; the
// program asks it only for IConnectionPointContainer.
inline constexpr GUID kCLSID_NetworkListManager{
    0xdcb00c01, 0x570f, 0x4a9b, {0x8d, 0x69, 0x19, 0x9f, 0xdb, 0xa5, 0x72, 0x3b}};

// Whether a connectivity reading says that some network carries traffic
// again (a local network counts: the console may be on one).
inline bool has_traffic(int connectivity) {
  return (connectivity & ~(NLM_CONNECTIVITY_IPV4_NOTRAFFIC | NLM_CONNECTIVITY_IPV6_NOTRAFFIC)) != 0;
}

}  // namespace hl::platform::windows_backend::netlist
