// What is typed wrongly is told in one line that says what to do, and questions about the program
// are answered.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "tests/support/paths.h"
#include "tests/support/rtsp_camera.h"
#include "tests/support/rtsp_test_client.h"
#include "tests/support/scripted_rtsp_server.h"
#include "tests/support/shell.h"

namespace {

using test::RunOrvanta;
using test::ShellResult;
using testing::AllOf;
using testing::HasSubstr;
using testing::MatchesRegex;
using testing::Not;
using testing::StartsWith;

TEST(Usage, WhatIsWrongIsOneClearLine) {
  const struct {
    const char* arguments;
    const char* says;
  } cases[] = {
      {"", "say what to do (see orvanta --help)"},
      {"wacth", "\"wacth\" is none of its commands: "},
      {"audio",
       "one of its commands is missing: decode, devices, encode (see orvanta audio --help)"},
      {"audio decod", "\"decod\" is none of its commands: decode, devices, encode"},
      {"audio decode in out --codec mulaw --rate fast", "(see orvanta audio decode --help)"},
      {"live rtsp://127.0.0.1/ --seconds 0", "--seconds: \"0\" is not a number above 0 (see"},
      {"live rtsp://127.0.0.1/ --seconds soon", "--seconds: \"soon\" is not a number above 0 (see"},
      {"live rtsp://127.0.0.1/ --seconds inf", "--seconds: \"inf\" is not a number above 0 (see"},
      {"live rtsp://127.0.0.1/ --frames x", "--frames = x is not what it takes (see"},
      {"live rtsp://127.0.0.1/ --transport udp,tcp", "--transport: 2 values, but URLs: 1"},
      {"live rtsp://127.0.0.1/ --snapshot x.bmp", "\"x.bmp\" does not end in .png"},
      {"live 127.0.0.1", "\"127.0.0.1\" is not a URL of the form rtsp[s]://"},
      {"live 'rtsp://me:wr0ng@127.0.0.1:99999/'", "\"rtsp://...@127.0.0.1:99999/\" is not a URL"},
      {"live onvif://127.0.0.1", "give --user and --password, or onvif://USER:PASSWORD@HOST"},
      {"talk http://127.0.0.1/ x.wav", "is not a URL of the form rtsp[s]://"},
      {"camera --port 70000", "--port: Value 70000 not in range 0 to 65535"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.arguments);
    const ShellResult result = RunOrvanta(each.arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.output, "");
    EXPECT_THAT(result.errors,
                AllOf(StartsWith("orvanta"), HasSubstr(each.says), Not(HasSubstr("wr0ng"))));
    EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
  }
}

TEST(Usage, AFileThatIsNoRecordingFails) {
  const ShellResult result = RunOrvanta("inspect /etc/passwd");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.errors, "orvanta inspect: /etc/passwd: is no recording, it holds no frame\n");
}

TEST(Usage, EveryCommandTellsItsOwnHelp) {
  for (const std::string command :
       {"live", "audio decode", "onvif set-encoder", "onvif HOST info"}) {
    const ShellResult result = RunOrvanta(command + " --help");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.errors, "");
    std::string path = "orvanta " + command;
    if (const auto host = path.find("HOST "); host != std::string::npos) {
      path.erase(host, 5);
    }
    EXPECT_THAT(result.output, HasSubstr("Usage: " + path + " "));
  }
  const ShellResult version = RunOrvanta("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_THAT(version.output, MatchesRegex("orvanta [0-9]+[.][0-9]+[.][0-9]+\n"));
}

TEST(Usage, AStreamThatNeverBecomesAPictureFails) {
  test::ScriptedRtspServer server;
  std::atomic<bool> stop{false};
  std::thread sender([&] {
    test::H264Packets packets;
    while (!stop) {
      server.SendRtp(0, packets.KeyFrame());
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  const std::string live = "live --transport tcp --frames 30 " + server.Url();
  const ShellResult result = RunOrvanta(live);
  const ShellResult counted = RunOrvanta(live + " --no-decode");
  stop = true;
  sender.join();
  EXPECT_EQ(result.status, 1);
  EXPECT_THAT(result.errors, MatchesRegex("orvanta live: rtsp://.*: none of [0-9]+ frames became a "
                                          "picture\n"));
  EXPECT_EQ(counted.status, 0) << counted.errors;
}

TEST(Usage, ProgressIsRenewedInPlaceOnATerminalOnly) {
  test::RtspCamera camera;
  const std::string watch = "live --seconds 4 --no-decode --transport tcp ";
  const auto onTerminal = [&](const std::string& options) {
    return test::RunShell("script -qec \"" + test::OrvantaBinary() + " " + watch + options +
                          camera.Url() + "\" /dev/null </dev/null")
        .output;
  };
  EXPECT_THAT(onTerminal(""), HasSubstr("\x1b[1A#1 "));
  EXPECT_THAT(onTerminal("--quiet "), Not(HasSubstr("kbit/s  lost")));
  EXPECT_THAT(RunOrvanta(watch + camera.Url()).output,
              AllOf(HasSubstr("kbit/s  lost"), Not(HasSubstr("\x1b"))));
}

}  // namespace
