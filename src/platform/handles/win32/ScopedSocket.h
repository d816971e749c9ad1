#pragma once
// A Winsock socket that closes itself, as the handles in ScopedHandles.h
// free themselves. Its own header because Winsock's must come before
// windows.h; the user links ws2_32.
#include <winsock2.h>

#include "platform/handles/win32/ScopedHandles.h"

namespace tolvex::platform::win32 {

namespace detail {
inline void CloseSocket(SOCKET socket) { closesocket(socket); }
} // namespace detail

// A socket from socket(); INVALID_SOCKET is none.
using ScopedSocket = Scoped<SOCKET, &detail::CloseSocket, INVALID_SOCKET>;

} // namespace tolvex::platform::win32
