// Windows Sockets over POSIX sockets: start-up versions, the notifications
// a window receives (FD_CONNECT once, FD_READ again while data remains,
// FD_WRITE, FD_CLOSE once, with data still readable after it), refused and
// reset connections, the asynchronous lookup and its cancellation.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/testing.h"
#include "posix_peer.h"
#include "win/net.h"
#include "win/testing.h"
#include "win/time.h"
#include "win/user.h"

namespace {

// Socket notices and lookup answers arrive under different message numbers, because their lParam
// words mean different things and must not be counted together.
constexpr UINT kMsgSock = WM_USER + 2;
constexpr UINT kMsgLookup = WM_USER + 1;

// One recorded message with its lParam already split. For a socket message the low word is the FD_
// code and the high word the error; for a lookup the low word is a length instead.
struct Note {
  UINT msg;
  WPARAM wp;
  int event;  // or buffer length
  int error;
};
// The window procedure has no access to the fixture, so both share this function-local list. It
// outlives each test, which is why SetUp empties it.
std::vector<Note>& notes() {
  static std::vector<Note> n;
  return n;
}

LRESULT CALLBACK record_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kMsgSock || msg == kMsgLookup)
    notes().push_back({msg, wp, LOWORD(static_cast<DWORD>(lp)), HIWORD(static_cast<DWORD>(lp))});
  return DefWindowProc(hwnd, msg, wp, lp);
}

// Every test starts with one start-up held and a window that records notifications. TearDown
// expects exactly that one start-up to be left and no socket to be open, so a test has to close
// its own sockets and balance any further WSAStartup it makes.
class Winsock : public ::testing::Test {
 protected:
  void SetUp() override {
    nbwin::testing::reset_desktop();
    nbwin::net_testing::reset();
    notes().clear();
    WNDCLASS wc{};
    wc.lpfnWndProc = record_proc;
    wc.lpszClassName = "WsTest";
    ASSERT_NE(RegisterClass(&wc), 0);
    hwnd_ = CreateWindow("WsTest", "", WS_OVERLAPPED, 0, 0, 10, 10, 0, 0, 0, nullptr);
    ASSERT_NE(hwnd_, 0);
    ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data_), 0);
  }
  void TearDown() override {
    // The order matters: the cleanup must succeed first, and only then can the start-up count be
    // expected to stand at zero.
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(nbwin::net_testing::open_sockets(), 0u);
    EXPECT_EQ(nbwin::net_testing::startup_count(), 0);
  }
  // Runs the loop for `ms` or until `done`.
  template <typename F>
  bool loop(F done, int ms = 2000) {
    const DWORD end = GetTickCount() + static_cast<DWORD>(ms);
    // The signed difference keeps the deadline right when the tick count wraps. With a start at
    // 0xFFFFFFF0 and 100 ms, end is 0x54; at 0xFFFFFFF8 the difference is -92, so the loop goes
    // on.
    while (static_cast<int32_t>(GetTickCount() - end) < 0) {
      MSG m;
      while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) DispatchMessage(&m);
      if (done()) return true;
    }
    // With ms at 0 the body never runs, and the answer comes from this check alone.
    return done();
  }
  // The condition never holds, so messages are pumped for the whole time. Tests call this before
  // checking that a notification did not come, or did not come twice.
  void settle(int ms = 100) {
    loop([] { return false; }, ms);
  }
  // The message number is checked as well as the event, since the length in a lookup note could
  // happen to equal an FD_ code.
  int count(int event) const {
    int n = 0;
    for (const Note& x : notes()) n += x.msg == kMsgSock && x.event == event;
    return n;
  }
  // The pointer leads into the shared list, so it holds only until the next note is added or the
  // list is cleared. It is null when no such note came, so wait for the event before using the
  // result.
  const Note* first(int event) const {
    for (const Note& x : notes())
      if (x.msg == kMsgSock && x.event == event) return &x;
    return nullptr;
  }
  // Notifications are requested before connect, so the outcome of the connection cannot be missed.
  // That request also makes the socket non-blocking, which is why connect may answer
  // WSAEWOULDBLOCK; success at once is accepted too. The caller has to close the socket.
  SOCKET connect_to(uint16_t port) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_NE(s, INVALID_SOCKET);
    EXPECT_LE(s, 0xFFFFu) << "fits a message's wParam";
    EXPECT_EQ(WSAAsyncSelect(s, hwnd_, kMsgSock, FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE), 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = inet_addr("127.0.0.1");
    const int rc = connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    if (rc == SOCKET_ERROR) {
      EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    }
    return s;
  }
  HWND hwnd_ = 0;
  WSADATA data_{};
};

TEST_F(Winsock, StartupAnswersTheVersionBothSidesSupport) {
  EXPECT_EQ(data_.wVersion, MAKEWORD(1, 1));
  EXPECT_EQ(data_.wHighVersion, MAKEWORD(1, 1));
  WSADATA d{};
  EXPECT_EQ(WSAStartup(MAKEWORD(1, 0), &d), 0);
  EXPECT_EQ(d.wVersion, MAKEWORD(1, 0));
  EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), &d), 0);
  EXPECT_EQ(d.wVersion, MAKEWORD(1, 1));
  EXPECT_EQ(WSAStartup(MAKEWORD(0, 9), &d), WSAVERNOTSUPPORTED);
  // SetUp's start-up and the two successful ones here make 3; the refused version 0.9 adds
  // nothing. Three cleanups therefore succeed and the fourth fails.
  EXPECT_EQ(nbwin::net_testing::startup_count(), 3);
  EXPECT_EQ(WSACleanup(), 0);
  EXPECT_EQ(WSACleanup(), 0);
  EXPECT_EQ(WSACleanup(), 0);
  EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
  EXPECT_EQ(socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
  EXPECT_EQ(WSAStartup(MAKEWORD(1, 1), &d), 0);  // for TearDown
}

TEST_F(Winsock, NotificationsOfAConversation) {
  uint16_t port = 0;
  const int lfd = peer::listen_loopback(&port);
  ASSERT_GE(lfd, 0);
  const SOCKET s = connect_to(port);
  const int pfd = peer::accept_one(lfd, 2000);
  ASSERT_GE(pfd, 0);
  // Both are awaited together, so their order doesn't matter. The settle that follows gives a
  // duplicate time to show up before the counts are checked.
  ASSERT_TRUE(loop([&] { return count(FD_CONNECT) && count(FD_WRITE); }));
  settle();
  EXPECT_EQ(count(FD_CONNECT), 1);
  EXPECT_EQ(first(FD_CONNECT)->error, 0);
  EXPECT_EQ(first(FD_CONNECT)->wp, static_cast<WPARAM>(s));
  EXPECT_EQ(count(FD_WRITE), 1);
  EXPECT_EQ(count(FD_READ), 0);

  // Data: FD_READ, and again after a recv that leaves some.
  char hundred[100];
  std::memset(hundred, 'x', sizeof hundred);
  ASSERT_TRUE(peer::write_all(pfd, hundred, sizeof hundred));
  ASSERT_TRUE(loop([&] { return count(FD_READ) == 1; }));
  settle();
  EXPECT_EQ(count(FD_READ), 1) << "no new FD_READ until the data is read";
  char buf[200];
  // Taking 10 of the 100 bytes leaves 90, and this recv is what allows the second FD_READ. The
  // next recv takes those 90 and leaves nothing, so the count stays at 2.
  EXPECT_EQ(recv(s, buf, 10, 0), 10);
  ASSERT_TRUE(loop([&] { return count(FD_READ) == 2; }));
  EXPECT_EQ(recv(s, buf, sizeof buf, 0), 90);
  settle();
  EXPECT_EQ(count(FD_READ), 2);
  // The peer is still connected, so an empty socket answers with an error and not with 0, which
  // would mean the end of the stream.
  EXPECT_EQ(recv(s, buf, sizeof buf, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);

  // Our bytes reach the peer.
  EXPECT_EQ(send(s, "hello", 5, 0), 5);
  char got[8] = {};
  EXPECT_EQ(peer::read_some(pfd, got, sizeof got, 1000), 5);
  EXPECT_EQ(std::string(got, 5), "hello");

  // The peer writes and ends: FD_CLOSE once, and the data is still there.
  ASSERT_TRUE(peer::write_all(pfd, "last", 4));
  peer::close_fd(pfd);
  ASSERT_TRUE(loop([&] { return count(FD_CLOSE) == 1; }));
  settle();
  EXPECT_EQ(count(FD_CLOSE), 1);
  EXPECT_EQ(first(FD_CLOSE)->error, 0);
  // The four bytes written before the close come first; only then does recv return 0 for the
  // orderly end.
  EXPECT_EQ(recv(s, buf, sizeof buf, 0), 4);
  EXPECT_EQ(recv(s, buf, sizeof buf, 0), 0);
  settle();
  EXPECT_EQ(count(FD_CLOSE), 1);

  // Cancelled notifications bring nothing more.
  EXPECT_EQ(WSAAsyncSelect(s, hwnd_, 0, 0), 0);
  EXPECT_EQ(shutdown(s, SD_BOTH), 0);
  EXPECT_EQ(closesocket(s), 0);
  EXPECT_EQ(closesocket(s), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  peer::close_fd(lfd);
}

TEST_F(Winsock, RefusedAndResetConnections) {
  {
    SCOPED_TRACE("refused");
    notes().clear();
    const SOCKET s = connect_to(peer::closed_port());
    ASSERT_TRUE(loop([&] { return count(FD_CONNECT) == 1; }));
    settle();
    EXPECT_EQ(first(FD_CONNECT)->error, WSAECONNREFUSED);
    // This counts notes of every kind, so an FD_WRITE or FD_CLOSE after the refusal would fail it
    // too.
    EXPECT_EQ(notes().size(), 1u) << "nothing after a failed connect";
    EXPECT_EQ(closesocket(s), 0);
  }
  {
    SCOPED_TRACE("reset");
    notes().clear();
    uint16_t port = 0;
    const int lfd = peer::listen_loopback(&port);
    const SOCKET s = connect_to(port);
    const int pfd = peer::accept_one(lfd, 2000);
    // The connection must be reported as made before the peer resets it, so that the reset shows
    // up as FD_CLOSE on a working connection.
    ASSERT_TRUE(loop([&] { return count(FD_CONNECT) == 1; }));
    peer::reset_fd(pfd);
    ASSERT_TRUE(loop([&] { return count(FD_CLOSE) == 1; }));
    settle();
    // The error word tells a reset from an orderly close, which carries 0 in the test above.
    EXPECT_EQ(first(FD_CLOSE)->error, WSAECONNRESET);
    EXPECT_EQ(count(FD_CLOSE), 1);
    EXPECT_EQ(closesocket(s), 0);
    peer::close_fd(lfd);
  }
}

TEST_F(Winsock, HostNameLookup) {
  std::vector<char> buf(MAXGETHOSTSTRUCT);
  const HANDLE h = WSAAsyncGetHostByName(hwnd_, kMsgLookup, "localhost", buf.data(), MAXGETHOSTSTRUCT);
  ASSERT_NE(h, 0);
  ASSERT_TRUE(loop([] { return !notes().empty(); }));
  const Note n = notes()[0];
  EXPECT_EQ(n.msg, kMsgLookup);
  EXPECT_EQ(n.wp, h);
  EXPECT_EQ(n.error, 0);
  // For a lookup this word is the length used. It exceeds the bare structure because the name and
  // address lists lie in the same buffer.
  EXPECT_GT(n.event, static_cast<int>(sizeof(hostent)));
  hostent he{};
  // The copy avoids reading a structure straight out of a char buffer. Its pointers still lead
  // into buf, so buf has to stay alive while they are followed.
  std::memcpy(&he, buf.data(), sizeof he);
  EXPECT_EQ(he.h_addrtype, AF_INET);
  EXPECT_EQ(he.h_length, 4);
  ASSERT_NE(he.h_addr_list[0], nullptr);
  uint32_t addr = 0;
  std::memcpy(&addr, he.h_addr_list[0], 4);
  EXPECT_EQ(addr, inet_addr("127.0.0.1"));

  // Too small a buffer: the error and the length it needs.
  notes().clear();
  char tiny[16];
  ASSERT_NE(WSAAsyncGetHostByName(hwnd_, kMsgLookup, "localhost", tiny, sizeof tiny), 0);
  ASSERT_TRUE(loop([] { return !notes().empty(); }));
  EXPECT_EQ(notes()[0].error, WSAENOBUFS);
  EXPECT_GT(notes()[0].event, 16);

  // A cancelled lookup posts nothing and leaves the buffer alone.
  notes().clear();
  std::vector<char> untouched(MAXGETHOSTSTRUCT, 0x5A);
  const HANDLE c = WSAAsyncGetHostByName(hwnd_, kMsgLookup, "localhost", untouched.data(), MAXGETHOSTSTRUCT);
  ASSERT_NE(c, 0);
  // No message is pumped between the request and the cancellation, so the window cannot have
  // handled an answer yet. The second cancellation fails because the handle is no longer pending.
  EXPECT_EQ(WSACancelAsyncRequest(c), 0);
  EXPECT_EQ(WSACancelAsyncRequest(c), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
  settle(300);
  EXPECT_TRUE(notes().empty());
  EXPECT_EQ(untouched, std::vector<char>(MAXGETHOSTSTRUCT, 0x5A));
  EXPECT_EQ(nbwin::net_testing::pending_lookups(), 0u);
}

TEST_F(Winsock, AddressesAndBadHandles) {
  EXPECT_EQ(ntohl(inet_addr("127.0.0.1")), 0x7F000001u);
  EXPECT_EQ(ntohl(inet_addr("10.1.2.3")), 0x0A010203u);
  EXPECT_EQ(inet_addr("as400.example"), INADDR_NONE);
  EXPECT_EQ(inet_addr(""), INADDR_NONE);
  EXPECT_EQ(inet_addr(nullptr), INADDR_NONE);
  // 23 is 0x0017, and swapping its bytes gives 0x1700; the check thus expects a little-endian
  // host.
  EXPECT_EQ(htons(23), 0x1700);
  EXPECT_EQ(ntohs(htons(0x1234)), 0x1234);
  char b[4];
  // No socket has been opened yet in this test, so none of these values can be a live handle by
  // chance.
  for (SOCKET bad : {SOCKET(0), SOCKET(31), SOCKET(0xFFFF), INVALID_SOCKET}) {
    EXPECT_EQ(recv(bad, b, 4, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    EXPECT_EQ(send(bad, b, 4, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAAsyncSelect(bad, hwnd_, kMsgSock, FD_READ), SOCKET_ERROR);
    EXPECT_EQ(shutdown(bad, SD_BOTH), SOCKET_ERROR);
  }
  EXPECT_EQ(socket(AF_INET, 2, 0), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSAESOCKTNOSUPPORT);
  const SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  // From here the socket itself is valid, so each failure comes from the other argument: first the
  // zero window, then the null address.
  EXPECT_EQ(WSAAsyncSelect(s, 0, kMsgSock, FD_READ), SOCKET_ERROR) << "no window";
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
  EXPECT_EQ(connect(s, nullptr, 16), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
  EXPECT_EQ(closesocket(s), 0);
}

}  // namespace
