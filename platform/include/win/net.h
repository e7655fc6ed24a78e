// Windows Sockets 1.1, as the communication adapters call it: start-up and
// clean-up, TCP stream sockets with non-blocking connect, send and recv,
// notifications posted to a window (WSAAsyncSelect) and the asynchronous
// host-name lookup (WSAAsyncGetHostByName).
//
// DESIGN: the calls live in namespace nbwin::ws so they never interpose the
// C library's socket functions of the same names in the process (the
// platform's own code and test servers use those). A file that includes this
// header sees them unqualified, as the desktop's callers wrote them, and must
// not include the POSIX socket headers as well. Error values, event bits and
// structure members are the documented ones; socket and request handles come
// from the platform's 16-bit handle space, so they fit in a message's wParam.
#pragma once

#include <cstdint>

#include "win/types.h"

namespace nbwin::ws {

typedef uint8_t u_char;
typedef uint16_t u_short;
typedef unsigned int u_int;
typedef uint32_t u_long;
typedef UINT SOCKET;

#define INVALID_SOCKET ((SOCKET)(~0u))
#define SOCKET_ERROR (-1)

#ifndef AF_INET
#define AF_INET 2
#endif
#ifndef PF_INET
#define PF_INET AF_INET
#endif
#ifndef SOCK_STREAM
#define SOCK_STREAM 1
#endif
#ifndef IPPROTO_TCP
#define IPPROTO_TCP 6
#endif
#ifndef INADDR_ANY
#define INADDR_ANY ((u_long)0x00000000)
#endif
#ifndef INADDR_NONE
#define INADDR_NONE 0xffffffffu
#endif

// shutdown directions.
#define SD_RECEIVE 0
#define SD_SEND 1
#define SD_BOTH 2

struct in_addr {
  u_long s_addr;  // network byte order
};

struct sockaddr {
  u_short sa_family;
  char sa_data[14];
};

// 16 bytes: family, port (network order), address, zero filler.
struct sockaddr_in {
  short sin_family;
  u_short sin_port;
  struct in_addr sin_addr;
  char sin_zero[8];
};

struct hostent {
  char* h_name;
  char** h_aliases;
  short h_addrtype;
  short h_length;
  char** h_addr_list;
};
#ifndef h_addr
#define h_addr h_addr_list[0]
#endif

#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128
struct WSADATA {
  WORD wVersion;
  WORD wHighVersion;
  char szDescription[WSADESCRIPTION_LEN + 1];
  char szSystemStatus[WSASYS_STATUS_LEN + 1];
  unsigned short iMaxSockets;
  unsigned short iMaxUdpDg;
  char* lpVendorInfo;
};
typedef WSADATA* LPWSADATA;

// WSAAsyncSelect events.
#define FD_READ 0x01
#define FD_WRITE 0x02
#define FD_OOB 0x04
#define FD_ACCEPT 0x08
#define FD_CONNECT 0x10
#define FD_CLOSE 0x20

// The lParam of the notifications: event (or buffer length) and error.
#define WSAMAKEASYNCREPLY(buflen, error) MAKELONG(buflen, error)
#define WSAMAKESELECTREPLY(event, error) MAKELONG(event, error)
#define WSAGETASYNCBUFLEN(lParam) LOWORD(lParam)
#define WSAGETASYNCERROR(lParam) HIWORD(lParam)
#define WSAGETSELECTEVENT(lParam) LOWORD(lParam)
#define WSAGETSELECTERROR(lParam) HIWORD(lParam)

// The buffer size that always holds a lookup's answer.
#define MAXGETHOSTSTRUCT 1024

// Error values.
#define WSABASEERR 10000
#define WSAEINTR (WSABASEERR + 4)
#define WSAEBADF (WSABASEERR + 9)
#define WSAEACCES (WSABASEERR + 13)
#define WSAEFAULT (WSABASEERR + 14)
#define WSAEINVAL (WSABASEERR + 22)
#define WSAEMFILE (WSABASEERR + 24)
#define WSAEWOULDBLOCK (WSABASEERR + 35)
#define WSAEINPROGRESS (WSABASEERR + 36)
#define WSAEALREADY (WSABASEERR + 37)
#define WSAENOTSOCK (WSABASEERR + 38)
#define WSAEDESTADDRREQ (WSABASEERR + 39)
#define WSAEMSGSIZE (WSABASEERR + 40)
#define WSAEPROTOTYPE (WSABASEERR + 41)
#define WSAENOPROTOOPT (WSABASEERR + 42)
#define WSAEPROTONOSUPPORT (WSABASEERR + 43)
#define WSAESOCKTNOSUPPORT (WSABASEERR + 44)
#define WSAEOPNOTSUPP (WSABASEERR + 45)
#define WSAEPFNOSUPPORT (WSABASEERR + 46)
#define WSAEAFNOSUPPORT (WSABASEERR + 47)
#define WSAEADDRINUSE (WSABASEERR + 48)
#define WSAEADDRNOTAVAIL (WSABASEERR + 49)
#define WSAENETDOWN (WSABASEERR + 50)
#define WSAENETUNREACH (WSABASEERR + 51)
#define WSAENETRESET (WSABASEERR + 52)
#define WSAECONNABORTED (WSABASEERR + 53)
#define WSAECONNRESET (WSABASEERR + 54)
#define WSAENOBUFS (WSABASEERR + 55)
#define WSAEISCONN (WSABASEERR + 56)
#define WSAENOTCONN (WSABASEERR + 57)
#define WSAESHUTDOWN (WSABASEERR + 58)
#define WSAETOOMANYREFS (WSABASEERR + 59)
#define WSAETIMEDOUT (WSABASEERR + 60)
#define WSAECONNREFUSED (WSABASEERR + 61)
#define WSAELOOP (WSABASEERR + 62)
#define WSAENAMETOOLONG (WSABASEERR + 63)
#define WSAEHOSTDOWN (WSABASEERR + 64)
#define WSAEHOSTUNREACH (WSABASEERR + 65)
#define WSASYSNOTREADY (WSABASEERR + 91)
#define WSAVERNOTSUPPORTED (WSABASEERR + 92)
#define WSANOTINITIALISED (WSABASEERR + 93)
#define WSAHOST_NOT_FOUND (WSABASEERR + 1001)
#define WSATRY_AGAIN (WSABASEERR + 1002)
#define WSANO_RECOVERY (WSABASEERR + 1003)
#define WSANO_DATA (WSABASEERR + 1004)

// Start-up and clean-up. WSAStartup answers 0 or an error value; each
// successful start-up is balanced by one WSACleanup.
int WSAStartup(WORD version_requested, LPWSADATA data);
int WSACleanup(void);
int WSAGetLastError(void);
void WSASetLastError(int error);

SOCKET socket(int af, int type, int protocol);
int connect(SOCKET s, const struct sockaddr* name, int namelen);
int recv(SOCKET s, char* buf, int len, int flags);
int send(SOCKET s, const char* buf, int len, int flags);
int shutdown(SOCKET s, int how);
int closesocket(SOCKET s);

u_long inet_addr(const char* cp);
// In parentheses: the C library may define these names as macros.
u_short(htons)(u_short hostshort);
u_short(ntohs)(u_short netshort);
u_long(htonl)(u_long hostlong);
u_long(ntohl)(u_long netlong);

// Posts `msg` to `hwnd` with wParam = socket, lParam = MAKELONG(event,
// error) for each event of `events`; makes the socket non-blocking. Events 0
// or message 0 cancel the notifications. FD_CONNECT is posted once;
// FD_READ again after a recv while data remains; FD_WRITE after the connect
// and after a send that would have blocked; FD_CLOSE once.
int WSAAsyncSelect(SOCKET s, HWND hwnd, UINT msg, long events);
// Starts a lookup of `name`; when it completes, `buf` holds a hostent and
// `msg` is posted to `hwnd` with wParam = the request handle and lParam =
// MAKELONG(length used, error). 0 when it cannot be started.
HANDLE WSAAsyncGetHostByName(HWND hwnd, UINT msg, const char* name, char* buf, int buflen);
int WSACancelAsyncRequest(HANDLE async_task);

}  // namespace nbwin::ws

// The C library's <sys/types.h> already names u_char, u_short, u_int and
// u_long (with other widths); callers use them as nbwin::ws:: names.
#ifndef NB_WINSOCK_IMPLEMENTATION
using nbwin::ws::SOCKET;
using nbwin::ws::in_addr;
using nbwin::ws::sockaddr;
using nbwin::ws::sockaddr_in;
using nbwin::ws::hostent;
using nbwin::ws::WSADATA;
using nbwin::ws::LPWSADATA;
using nbwin::ws::WSAStartup;
using nbwin::ws::WSACleanup;
using nbwin::ws::WSAGetLastError;
using nbwin::ws::WSASetLastError;
using nbwin::ws::socket;
using nbwin::ws::connect;
using nbwin::ws::recv;
using nbwin::ws::send;
using nbwin::ws::shutdown;
using nbwin::ws::closesocket;
using nbwin::ws::inet_addr;
using nbwin::ws::htons;
using nbwin::ws::ntohs;
using nbwin::ws::htonl;
using nbwin::ws::ntohl;
using nbwin::ws::WSAAsyncSelect;
using nbwin::ws::WSAAsyncGetHostByName;
using nbwin::ws::WSACancelAsyncRequest;
#endif
