#include "http/address.h"

#include <gtest/gtest.h>

namespace {

TEST(ParseAddress, SplitsTheWayTheSecretariatAddressIsRead) {
  struct Case {
    const char* address;
    const char* user;
    const char* password;
    const char* host;
    int port;
    const char* target;
  };
  const Case cases[] = {
      {"http://cab:secret@example.org/cgi-bin/clients/indy.pl?message=1", "cab", "secret",
       "example.org", 80, "/cgi-bin/clients/indy.pl?message=1"},
      // The user information ends at its last "@", the user name at its first ":".
      {"http://cab:p@ss:w@rd@127.0.0.1:8080/x", "cab", "p@ss:w@rd", "127.0.0.1", 8080, "/x"},
      {"http://a:b:c@h/", "a", "b:c", "h", 80, "/"},
      // A "/" or "?" in the credentials ends the host part there.
      {"http://cab/inet:pw@h/x", "", "", "cab", 80, "/inet:pw@h/x"},
      {"http://cab:p?w@h/x", "", "", "cab", -1, "/?w@h/x"},
      {"http://h", "", "", "h", 80, "/"},
      {"http://h:0/", "", "", "h", -1, "/"},
      {"http://h:65536/", "", "", "h", -1, "/"},
      {"http://h:/", "", "", "h", -1, "/"},
      // Nothing is decoded.
      {"http://a%20b:%41@h/a%2Fb?x=%20+y", "a%20b", "%41", "h", 80, "/a%2Fb?x=%20+y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    const http::Address a = http::ParseAddress(c.address);
    EXPECT_EQ(a.user, c.user);
    EXPECT_EQ(a.password, c.password);
    EXPECT_EQ(a.host, c.host);
    EXPECT_EQ(a.port, c.port);
    EXPECT_EQ(a.target, c.target);
  }
}

TEST(ParseAddress, UserInformationIsOnlyPresentWithAnAt) {
  EXPECT_TRUE(http::ParseAddress("http://:@h/").has_user_info);
  EXPECT_FALSE(http::ParseAddress("http://h/a@b").has_user_info);
}

}  // namespace
