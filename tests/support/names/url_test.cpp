/*
 * Tests how HTTP and FTP addresses are split into their parts. The parsers return a success flag
 * and write the parts to reference parameters, so the table rows state what each output holds
 * after failure as well as after success.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/FilenameUtils.h"

namespace {

struct HttpCase {
  const char* Url;
  bool Result;
  bool Https;  // as left by the call; starts out as the opposite of a set value
  const char* Stripped;
};

struct FtpCase {
  const char* Url;
  bool Result;
  TFTPType Type;
  const char* User;
  const char* Password;
  const char* Host;
  const char* Path;
  int32_t Port;
};

}  // namespace

TEST(Urls, ParseHTTPUrl) {
  // The stripped text keeps the port but drops the path: "Host:8080/dir/page" gives "Host:8080".
  // An empty host still counts as success, while a wrong scheme or a single slash fails and
  // empties the text.
  const HttpCase cases[] = {
      {"HTTPS://Host:8080/dir/page", true, true, "Host:8080"},
      {"  http://host  ", true, false, "host"},
      {"http://h/a/b", true, false, "h"},
      {"https://", true, true, ""},
      {"ftp://host", false, true, ""},
      {"http:/host", false, true, ""},
  };
  for (const HttpCase& c : cases) {
    SCOPED_TRACE(c.Url);
    // Failing rows expect true because the flag keeps this starting value.
    bool https = true;
    std::string stripped = "left over";
    EXPECT_EQ(TFilenameUtils::ParseHTTPUrl(c.Url, https, stripped), c.Result);
    EXPECT_EQ(https, c.Https);
    EXPECT_EQ(stripped, c.Stripped);
  }
  // A failed parse leaves the scheme flag alone.
  bool https = false;
  std::string stripped;
  EXPECT_FALSE(TFilenameUtils::ParseHTTPUrl("sftp://x", https, stripped));
  EXPECT_FALSE(https);
}

TEST(Urls, StripHTTPFromUrl) {
  // Unlike ParseHTTPUrl, this keeps the path, and it returns an empty string for other schemes.
  EXPECT_EQ(TFilenameUtils::StripHTTPFromUrl(" http://host/x"), "host/x");
  EXPECT_EQ(TFilenameUtils::StripHTTPFromUrl("HtTpS://a/b "), "a/b");
  EXPECT_EQ(TFilenameUtils::StripHTTPFromUrl("ftp://a/b"), "");
  EXPECT_EQ(TFilenameUtils::StripHTTPFromUrl(""), "");
}

TEST(Urls, ParseFTPUrl) {
  // With a scheme, parsing succeeds even when the host is empty or the port is not a number, which
  // then reads as 0. Without one, a host and a positive port are both needed: "host:21" passes,
  // "host" and "host:0" fail. A failed row can still report a port, as "host:-5" leaves -5.
  // Without an "@", "user:pw:21" is read as user, password and port, with no host.
  const FtpCase cases[] = {
      {"ftp://user:pw@host:21/dir/f", true, EFTPT_FTP, "user", "pw", "host", "/dir/f", 21},
      {"sftp://host", true, EFTPT_SFTP, "", "", "host", "", 0},
      {"ftps://host:990", true, EFTPT_FTPS, "", "", "host", "", 990},
      {"ftp://host/dir", true, EFTPT_FTP, "", "", "host", "/dir", 0},
      {"ftp://user@host/", true, EFTPT_FTP, "user", "", "host", "/", 0},
      {"ftp://user:pw@host/", true, EFTPT_FTP, "user", "pw", "host", "", 0},
      {"ftp://user:pw@host/x", true, EFTPT_FTP, "user", "pw", "host", "/x", 0},
      {"ftp://user@host:2121/p", true, EFTPT_FTP, "user", "", "host", "/p", 2121},
      {"ftp://host:21/dir", true, EFTPT_FTP, "", "", "host", "/dir", 21},
      {"ftp://user:pw:21/x", true, EFTPT_FTP, "user", "pw", "", "/x", 21},
      {" FTP:// host : 21 ", true, EFTPT_FTP, "", "", "host", "", 21},
      {"ftp://", true, EFTPT_FTP, "", "", "", "", 0},
      {"ftp://host:abc", true, EFTPT_FTP, "", "", "host", "", 0},
      {"host:21", true, EFTPT_Unknown, "", "", "host", "", 21},
      {"host:abc", false, EFTPT_Unknown, "", "", "", "", 0},
      {"host:0", false, EFTPT_Unknown, "", "", "", "", 0},
      {"host:-5", false, EFTPT_Unknown, "", "", "", "", -5},
      {"host:99999999999", false, EFTPT_Unknown, "", "", "", "", 0},
      {":21", false, EFTPT_Unknown, "", "", "", "", 0},
      {"host", false, EFTPT_Unknown, "", "", "", "", 0},
  };
  for (const FtpCase& c : cases) {
    SCOPED_TRACE(c.Url);
    // Outputs start out filled to show that each one is cleared.
    TFTPType type = EFTPT_SFTP;
    // None of these values is a default result, so an output the call forgot to write would show.
    std::string user = "u", password = "p", host = "h", path = "/p";
    int32_t port = 7;
    EXPECT_EQ(TFilenameUtils::ParseFTPUrl(c.Url, type, user, password, host, path, port), c.Result);
    EXPECT_EQ(type, c.Type);
    EXPECT_EQ(user, c.User);
    EXPECT_EQ(password, c.Password);
    EXPECT_EQ(host, c.Host);
    EXPECT_EQ(path, c.Path);
    EXPECT_EQ(port, c.Port);
  }
}
