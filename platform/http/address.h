#pragma once
// Splits an "http://user:password@host:port/path?query" address the way the secretariat's
// requests have always been read: the host part ends at the first "/" or "?", the user
// information ends at its last "@", and the user name ends at the first ":" of it. Nothing is
// decoded; every part keeps its bytes.
#include <string>
#include <string_view>

namespace http {

struct Address {
  bool has_user_info = false;
  std::string user;
  std::string password;
  std::string host;
  // 80 when the address names no port; -1 when the text after ":" is not a port number.
  int port = 80;
  // The request target: everything from the "/" after the host on ("/" when nothing follows).
  std::string target;
};

Address ParseAddress(std::string_view address);

}  // namespace http
