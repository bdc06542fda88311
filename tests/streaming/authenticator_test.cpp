#include "cms/streaming/authenticator.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/data_file.h"

namespace {

int Challenge(Authenticator& authenticator, const char* file) {
  return authenticator.ParserealmFromServerResponse(
      test::ReadDataFile(std::string("rtsp/") + file + ".txt"));
}

TEST(Authenticator, TheFirstMatchingLineIsTheChallenge) {
  struct Case {
    const char* file;
    int result;
    const char* realm;
    const char* nonce;
  };
  for (const Case& c :
       {Case{"unauthorized_digest", 1, "IP Camera(12345)", "6fe8a1b2c3d4e5f60718293a4b5c6d7e"},
        Case{"unauthorized_basic_first", 1, "first", "old"},
        Case{"unauthorized_digest_qop_between", 0, "before", "old"},
        Case{"unauthorized_lower_case_name", 0, "before", "old"},
        Case{"options_ok", 0, "before", "old"}}) {
    SCOPED_TRACE(c.file);
    Authenticator authenticator;
    authenticator.SetRealmAndNonce("before", "old");
    EXPECT_EQ(Challenge(authenticator, c.file), c.result);
    EXPECT_EQ(authenticator.GetRealm(), c.realm);
    EXPECT_EQ(authenticator.GetNonce(), c.nonce);
  }
}

TEST(Authenticator, ChallengeValuesAreBoundedAndCarryNoLineEnds) {
  const auto parse = [](const std::string& response) {
    Authenticator authenticator;
    const int found = authenticator.ParserealmFromServerResponse(response);
    return std::to_string(found) + authenticator.GetRealm() + "|" + authenticator.GetNonce();
  };
  const std::string digest = "WWW-Authenticate: Digest realm=\"";
  const std::string longest(255, 'x');
  EXPECT_EQ(parse(digest + "r\", nonce=\"n\r\n"), "1r|n") << "the closing mark may be missing";
  EXPECT_EQ(parse(digest + "r\",  \t nonce=\"n\"\r\n"), "1r|n");
  EXPECT_EQ(parse(digest + longest + "\", nonce=\"" + longest + "\"\r\n"),
            "1" + longest + "|" + longest);
  EXPECT_EQ(parse(digest + longest + "x\", nonce=\"n\"\r\n"), "0|");
  EXPECT_EQ(parse(digest + "r\", nonce=\"x" + longest + "\"\r\n"), "0|");
  EXPECT_EQ(parse(digest + "\", nonce=\"n\"\r\n"), "0|");
  EXPECT_EQ(parse(digest + "r\"\r\n"), "0|");
  EXPECT_EQ(parse(" WWW-Authenticate: Basic realm=\"r\"\r\n"), "0|");
  EXPECT_EQ(parse("WWW-Authenticate: Basic realm=\"\"\r\n"), "0|");
  EXPECT_EQ(parse(""), "0|");
}

TEST(Authenticator, DigestLineIsThatOfRFC2617WithoutQop) {
  Authenticator authenticator;
  authenticator.Assign("u", "p", "r", "n");
  // Made with md5sum: MD5(MD5(u:r:p):n:MD5(DESCRIBE:rtsp://h/x)).
  EXPECT_EQ(authenticator.GetAuthString("DESCRIBE", "rtsp://h/x"),
            "Authorization: Digest username=\"u\", realm=\"r\", nonce=\"n\", uri=\"rtsp://h/x\", "
            "response=\"d43942a69cea5a6702fa9c0d7a6b6c77\"\r\n");
}

TEST(Authenticator, BasicIsUsedWithoutANonceOrWithoutARequest) {
  Authenticator authenticator;
  EXPECT_EQ(authenticator.GetAuthString("OPTIONS", "*"), "Authorization: Basic Og==\r\n");
  authenticator.SetUsernameAndPassword("Aladdin", "open sesame");
  const std::string basic = "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n";
  EXPECT_EQ(authenticator.GetAuthString("OPTIONS", "*"), basic);
  authenticator.SetRealmAndNonce("r", "n");
  EXPECT_NE(authenticator.GetAuthString("OPTIONS", "*"), basic);
  EXPECT_EQ(authenticator.GetAuthString("OPTIONS", nullptr), basic);
  EXPECT_EQ(authenticator.GetAuthString(nullptr, "*"), basic);
}

TEST(Authenticator, BasicCredentialsThatAreTooLongGiveNoLine) {
  Authenticator authenticator;
  authenticator.SetUsernameAndPassword("user", std::string(184, 'p').c_str());
  EXPECT_EQ(authenticator.GetBase64EncodeAuthString().size(), 21u + 252u + 2u);
  authenticator.SetUsernameAndPassword("user", std::string(185, 'p').c_str());
  EXPECT_EQ(authenticator.GetBase64EncodeAuthString(), "");
}

TEST(Authenticator, NoValueCanAddALine) {
  Authenticator authenticator;
  authenticator.Assign("u\"\r\nX: 1", "p\r\n", "DOMAIN\\r\r\nY: 2", "n\r\n\r\n");
  const std::string line = authenticator.GetDigestAuthString("PLAY", "rtsp://h/\r\nZ: 3");
  EXPECT_EQ(line.find_first_of("\r\n"), line.size() - 2);
  EXPECT_NE(
      line.find(
          "username=\"u\\\"X: 1\", realm=\"DOMAIN\\rY: 2\", nonce=\"n\", uri=\"rtsp://h/Z: 3\""),
      std::string::npos)
      << line;
}

TEST(Authenticator, ResetAndNullTextsLeaveEmptyFields) {
  Authenticator authenticator;
  authenticator.Assign("u", "p", "r", "n");
  const Authenticator copy = authenticator;
  authenticator.Reset();
  EXPECT_EQ(authenticator.GetUsername() + authenticator.GetPassword() + authenticator.GetRealm() +
                authenticator.GetNonce(),
            "");
  authenticator.Assign(nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(authenticator.GetAuthString("A", "b"), "Authorization: Basic Og==\r\n");
  EXPECT_EQ(copy.GetPassword(), "p");
}

}  // namespace
