// The recorder's configuration: what is wrong with a file is told with its line, all of it, and
// nothing in a file can do more than be told.
#include "tools/service/recorder_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "cms/streaming/rtsp_client.h"
#include "tests/support/faulty_file_io.h"
#include "tests/support/paths.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::SizeIs;
using tools::PlanMode;

constexpr char kPath[] = "/etc/orvanta/recorder.toml";

std::vector<std::string> ErrorsOf(const std::string& text) {
  tools::ConfigProblems problems;
  tools::ParseRecorderConfig(text, kPath, &problems);
  return tools::LinesOf("f", problems.errors);
}

TEST(RecorderConfig, WhatIsWrongIsToldWithItsPlaceAndWhatIsExpected) {
  const std::string start = "data = \"/srv/video\"\n";
  const std::string site =
      start + "[[sites]]\nnumber = 1\nurl = \"rtsp://cam/\"\n";  // lines 1 to 4
  const struct {
    std::string text;
    const char* says;
  } cases[] = {
      {"", "f:1:1: it is not said where recordings go: expected data = "},
      {"data = ", "f:1:8: cannot be read: "},
      {"data = \"/srv\"\ndata = \"/srv\"", "f:2:8: cannot be read: "},
      {"data = 'a\nb'", "f:1:10: cannot be read: "},
      {"data = 5", "f:1:8: data: found 5, expected a text in quotation marks"},
      {"data = \"\"", "f:1:8: data: found \"\", expected a text"},
      {"data = \"/a\\\\b\"", "expected a path without \"\\\""},
      {"data = \"/" + std::string(300, 'x') + "\"", "expected a path without"},
      {start + "dat = 1", "f:2:1: dat: there is no such key; is \"data\" meant?"},
      {start + "[sites]\nnumber = 1", "f:2:1: sites: found a table, expected tables: [[sites]]"},
      {start + "sites = [1, 2]", "sites: found an array, expected tables: [[sites]]"},
      {start + "sites = 1", "sites: found 1, expected tables: [[sites]]"},
      {start + "move-on-failure = 1", "move-on-failure: found 1, expected true or false"},
      {start + "[[disks]]\npath = \"/a\"", "f:1:8: data: expected either data or [[disks]]"},
      {"disks = []", "f:1:1: it is not said where"},
      {"disks = 1", "disks: found 1, expected tables: [[disks]]"},
      {"[[disks]]", "f:1:1: [[disks]]: path is missing"},
      {"[[disks]]\npath = \"/a\"\n[[disks]]\npath = \"/a/\"",
       "f:4:8: [[disks]] path: /a is given twice"},
      {"[[disks]]\npath = \"/a\"\nlimit = \"2 TBs\"",
       "f:3:9: [[disks]] limit: found \"2 TBs\", expected a size such as"},
      {"[[disks]]\npath = \"/a\"\nlimit = -1", "[[disks]] limit: found -1, expected a size"},
      {"[[disks]]\npath = \"/a\"\nlimit = \"99999999999 TB\"", "expected a size"},
      {"[[disks]]\npath = \"/a\"\nfree = 1.5", "[[disks]] free: found 1.5, expected a size"},
      {"[[disks]]\npath = \"/a/b\"\nmount = \"/a/bc\"",
       "f:3:9: [[disks]] mount: found \"/a/bc\", expected path or a folder above it"},
      {"[[disks]]\npath = \"/a\"\nfreee = 1", "[[disks]] has no key \"freee\"; is \"free\" meant?"},
      {start + "retention = 30", "retention: found 30, expected a table: [retention]"},
      {start + "[retention]\ndays = -1",
       "[retention] days: found -1, expected a whole number from 0 to"},
      {start + "[retention]\ndays = \"30\"", "found \"30\", expected a whole number"},
      {start + "[retention]\nday = 3", "is \"days\" meant?"},
      {start + "[page]\nport = 70000",
       "f:3:8: [page] port: found 70000, expected a whole number from 0 to 65535"},
      {start + "[page]\nbind = \"host\"", "[page] bind: found \"host\", expected an IPv4 address"},
      {start + "[page]\nusers-file = \"/none\"",
       "[page] users-file: cannot read /none: No such file"},
      {start + "[page]\nnames = [1]", "[page] names: found an array, expected texts"},
      {start + "[log]\nlevel = \"debug\"",
       "[log] level: found \"debug\", expected \"error\", \"warning\", \"info\" or \"trace\""},
      {start + "holidays = [\"25.12.\"]", "holidays: found \"25.12.\", expected \"2026-12-24\""},
      {start + "holidays = [\"02-30\"]", "found \"02-30\""},
      {start + "holidays = 12-25", "cannot be read"},
      {start + "plans = \"x\"", "expected a table: [plans]"},
      {start + "[plans]\nx = 1", "[plans] x: found 1, expected a table"},
      {start + "[plans.x]", "f:2:1: [plans] x: spans are missing"},
      {start + "[plans.always]\nspans = [{ record = \"never\" }]",
       "this name has its meaning already"},
      {start + "[plans.x]\nspans = [{ days = \"mo-fr\", record = \"always\" }]",
       "days: found \"mo-fr\", expected days such as"},
      {start + "[plans.x]\nspans = [{ from = \"8:00\", record = \"always\" }]",
       "from: found \"8:00\", expected a time from"},
      {start + "[plans.x]\nspans = [{ to = \"24:01\", record = \"always\" }]",
       "to: found \"24:01\""},
      {start + "[plans.x]\nspans = [{ to = 18:00, record = \"always\" }]", "cannot be read"},
      {start + "[plans.x]\nspans = [{ days = \"daily\" }]", "record is missing"},
      {start + "[plans.x]\nspans = [{ record = \"allways\" }]",
       "record: found \"allways\", expected \"never\", \"events\" or \"always\""},
      {start + "[plans.x]\nspans = 3", "spans: found 3"},
      {start + "[[sites]]\nurl = \"rtsp://cam/\"", "f:2:1: [[sites]]: number is missing"},
      {start + "[[sites]]\nnumber = 1", "f:2:1: [[sites]]: url is missing"},
      {start + "[[sites]]\nnumber = 0\nurl = \"rtsp://cam/\"",
       "[[sites]] number: found 0, expected a whole number from 1"},
      {start + "[[sites]]\nnumber = 1.0\nurl = \"rtsp://cam/\"",
       "[[sites]] number: found 1.0, expected"},
      {site + "[[sites]]\nnumber = 1\nurl = \"rtsp://cam/\"",
       "f:6:10: [[sites]] number: another site has the number 1"},
      {start + "[[sites]]\nnumber = 1\nurl = \"cam\"", "expected SCHEME://HOST[:PORT]/PATH"},
      {start + "[[sites]]\nnumber = 1\nurl = \"ftp://cam/\"",
       "found ftp://, expected SCHEME://HOST"},
      {start + "[[sites]]\nnumber = 1\nurl = \"onvif://cam\"", "ONVIF needs a user"},
      {site + "second-url = \"onvif://cam\"", "second-url: found onvif://"},
      {site + "transport = \"tpc\"",
       "f:5:13: [[sites]] transport: found \"tpc\", expected \"udp\", \"tcp\", \"http\" or "
       "\"multicast\""},
      {site + "passwd = \"x\"", "[[sites]] has no key \"passwd\"; is \"password\" meant?"},
      {site + "xyzzy = \"x\"", "[[sites]] has no key \"xyzzy\""},
      {site + "password = \"x\"\npassword-file = \"y\"",
       "expected one of password, password-file and credential"},
      {site + "password-file = \"/none\"", "password-file: cannot read /none: No such file"},
      {site + "password-file = \"/dev\"", "password-file: cannot read /dev: "},
      {site + "credential = \"cam\"", "credential: $CREDENTIALS_DIRECTORY is not set"},
      {site + "credential = \"../cam\"", "expected the name of a credential"},
      {site + "fingerprint = \"AB\"", "fingerprint: found \"AB\", expected 32 bytes"},
      {site + "plan = \"night\"", "plan: found \"night\", expected one of always, events, never"},
      {site + "time-zone = \"Europe/Berln\"",
       "f:5:13: [[sites]] time-zone: found \"Europe/Berln\", expected a name of the time zone"},
      {site + "events = [\"moton\"]", "events: found \"moton\", expected some of motion"},
      {site + "pre-alarm = 256", "pre-alarm: found 256"},
      {site + "file-size = \"1 kB\"", "file-size: expected 1 MiB to 4000 MiB"},
      {site + "disk = \"/other\"", "disk: found \"/other\", expected the path of one of [[disks]]"},
      {site + "retention = { dayz = 1 }", "is \"days\" meant?"},
      {site + "enabled = \"no\"", "enabled: found \"no\", expected true or false"},
      {site + "name = \"a\\u0000b\"", ""},
      {"\xff\xfe", "cannot be read"},
      {std::string("data = \"a\0b\"", 12), "cannot be read"},
      {std::string(5'000, '['), "cannot be read"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.text.substr(0, 200));
    if (each.says[0] != '\0') {
      EXPECT_THAT(ErrorsOf(each.text), testing::Contains(HasSubstr(each.says)));
    } else {
      ErrorsOf(each.text);  // is taken or not, and that is all
    }
  }
}

TEST(RecorderConfig, AllErrorsOfAFileAreToldInTheirOrderAndNoPassword) {
  const auto errors = ErrorsOf(
      "dta = \"/srv\"\n[[sites]]\nnumber = 1\nurl = \"rtsp://me:s3cret@cam:99999/\"\n"
      "plan = \"x\"\n[[sites]]\nnumber = 1\ntransport = \"s3rial\"\n");
  EXPECT_THAT(errors, SizeIs(7));
  EXPECT_THAT(errors[0], HasSubstr("where recordings go"));
  EXPECT_THAT(errors[1], HasSubstr("f:1:1: dta"));
  EXPECT_THAT(testing::PrintToString(errors), Not(HasSubstr("s3cret")));
}

// Every key, with the values that docs/service.md gives as defaults or says what they mean.
TEST(RecorderConfig, TheExampleIsReadAsItSays) {
  const std::string text = test::ReadWholeFile(test::ProjectFolder() + "/packaging/recorder.toml");
  tools::ConfigProblems problems;
  const auto plain = tools::ParseRecorderConfig(text, kPath, &problems);
  EXPECT_THAT(tools::LinesOf("f", problems.errors), IsEmpty());
  EXPECT_THAT(plain.sites, IsEmpty());

  // A line "#key = value" is an example: all of them together are a file as well.
  std::istringstream lines(text);
  std::string all;
  for (std::string line; std::getline(lines, line);) {
    const bool example = line.size() > 1 && line[0] == '#' && line[1] != ' ';
    all += (example ? line.substr(1) : line) + "\n";
  }
  const test::TemporaryFolder folder;
  const auto write = [&](const char* name, const char* line) {
    test::WriteWholeFile(folder.File(name), std::string(line) + "\n");
  };
  write("users", "operator:1:2");
  write("yard.password", "s3cret");
  setenv("CREDENTIALS_DIRECTORY", folder.File("").c_str(), 1);
  write("gate", "gate-s3cret");
  problems = {};
  const auto config = tools::ParseRecorderConfig(all, folder.File("recorder.toml"), &problems);
  unsetenv("CREDENTIALS_DIRECTORY");
  ASSERT_THAT(tools::LinesOf("f", problems.errors), IsEmpty()) << all;
  EXPECT_EQ(config.page.usersFile, folder.File("users"));
  ASSERT_THAT(config.sites, SizeIs(2));
  const tools::SiteConfig& yard = config.sites[0];
  EXPECT_EQ(yard.password, "s3cret");
  EXPECT_EQ(yard.transport, cms::kRtspTransportInterleaved);
  EXPECT_EQ(yard.fileSizeMiB, 256);
  EXPECT_EQ(yard.retention.days, 7u);
  EXPECT_EQ(config.sites[1].password, "gate-s3cret");
  EXPECT_TRUE(config.plans.contains("office"));
}

TEST(RecorderConfig, WhatIsNotSaidHasItsDefaultAndPasswordsThatAllCanReadAreWarnedOf) {
  const test::TemporaryFolder folder;
  const std::string path = folder.File("recorder.toml");
  test::WriteWholeFile(path,
                       "[[disks]]\npath = \"a\"\n[[disks]]\npath = \"/b\"\nlimit = \"2 TB\"\n"
                       "[retention]\ndays = 30\nbytes = \"1 GiB\"\n"
                       "[[sites]]\nnumber = 7\nurl = \"rtsp://me:s3cret@cam/live\"\n"
                       "retention = { days = 3 }\n"
                       "[[sites]]\nnumber = 2\nurl = \"http://cam/video\"\nonvif = "
                       "\"onvif://me:x@cam\"\nevents = [\"input\"]\n");
  chmod(path.c_str(), 0644);
  tools::ConfigProblems problems;
  const auto config = tools::ReadRecorderConfig(path, &problems);
  EXPECT_THAT(tools::LinesOf("f", problems.errors), IsEmpty());
  EXPECT_THAT(tools::LinesOf("f", problems.warnings),
              ElementsAre(HasSubstr("everybody on this machine can read it")));
  EXPECT_EQ(config.disks[0].path, folder.File("a"));
  EXPECT_EQ(config.disks[1].bytes, 2'000'000'000'000u);
  EXPECT_FALSE(config.page.on);
  ASSERT_THAT(config.sites, SizeIs(2));
  const tools::SiteConfig& site = config.sites[1];
  EXPECT_EQ(site.number, 7u);
  EXPECT_EQ(site.name, "Site 7");
  EXPECT_EQ(site.url, "rtsp://cam/live");
  EXPECT_EQ(site.user + "/" + site.password, "me/s3cret");
  EXPECT_EQ(site.retention, (tools::RetentionConfig{3, 1ULL << 30}));
  EXPECT_THAT(config.sites[0].events, ElementsAre("input"));
  EXPECT_EQ(config.plans.at("always").At(0), PlanMode::kAlways);
  chmod(path.c_str(), 0640);
  problems = {};
  tools::ReadRecorderConfig(path, &problems);
  EXPECT_THAT(problems.warnings, IsEmpty());
  problems = {};
  tools::ReadRecorderConfig(folder.File("none"), &problems);
  EXPECT_THAT(tools::LinesOf("f", problems.errors),
              ElementsAre("f: cannot be read: No such file or directory"));
}

}  // namespace
