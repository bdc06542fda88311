// What a running recorder is watched by: its figures as texts, its socket, its hooks, its log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/faulty_file_io.h"
#include "tests/support/rtsp_camera.h"
#include "tests/support/shell.h"
#include "tests/support/wait.h"
#include "tools/service/figure_events.h"
#include "tools/service/hooks.h"
#include "tools/service/metrics.h"
#include "tools/service/status_json.h"
#include "tools/service/status_socket.h"
#include "tools/support/log_output.h"

namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::HasSubstr;
using tools::HookConfig;
using tools::HookEvent;
using tools::HookEventKind;

tools::RecorderFigures SomeFigures() {
  tools::RecorderFigures figures;
  figures.version = "1.2";
  figures.now = 1'795'000'000;
  figures.startedAt = figures.now - 60;
  for (unsigned number : {1u, 7u}) {
    tools::SiteFigures site;
    site.number = number;
    site.name = "Yard \"north\"\\\nside \xff";
    site.url = "rtsp://10.0.0.7/live";
    site.wanted = true;
    site.connection.state = cms::ConnectionState::kPlaying;
    site.recording.state = cms::RecordingState::kRecording;
    site.gaps.Of(cms::GapCause::kDiskFull) = {3, 25};
    figures.sites.push_back(site);
  }
  figures.disks.push_back({.path = "/srv/video",
                           .totalBytes = 1'000'000'000'000,
                           .freeBytes = 500'000'000'000,
                           .problem = {}});
  figures.hooks.push_back({.name = "phone", .told = 4, .problem = {}});
  return figures;
}

TEST(Watching, MetricsAreOfTheExpositionFormat) {
  const std::string text = tools::MetricsText(SomeFigures());
  static const std::regex line(
      R"re(# (HELP|TYPE) [a-z_]+ .*|[a-z_]+(\{([a-z]+="([^"\\\n]|\\.)*",?)+\})? -?[0-9.e+-]+)re");
  std::istringstream lines(text);
  for (std::string each; std::getline(lines, each);) {
    EXPECT_TRUE(std::regex_match(each, line)) << each;
  }
  EXPECT_THAT(text, HasSubstr("\norvanta_site_gaps_total{site=\"7\",cause=\"disk full\"} 3\n"));
  EXPECT_THAT(text, HasSubstr("{site=\"1\",name=\"Yard \\\"north\\\"\\\\\\nside \xff\"} 1\n"));
  EXPECT_THAT(text, HasSubstr("\norvanta_disk_free_bytes{path=\"/srv/video\"} 5e+11\n"));
  if (std::system("command -v promtool >/dev/null") != 0) {
    GTEST_SKIP() << "promtool (package prometheus) is not installed";
  }
  test::TemporaryFolder folder;
  std::ofstream(folder.File("metrics")) << std::regex_replace(text, std::regex("\xff"), "?");
  EXPECT_EQ(std::system(("promtool check metrics <" + folder.File("metrics")).c_str()), 0);
}

TEST(Watching, WhatIsWellAndWhatIsNot) {
  auto figures = SomeFigures();
  EXPECT_TRUE(tools::IsAllWell(figures));
  figures.sites[1].gap = cms::OpenGap{cms::GapCause::kCameraGone, 0, figures.now - 5};
  EXPECT_FALSE(tools::IsAllWell(figures));
  EXPECT_THAT(tools::StatusText(tools::StatusJson(figures)), HasSubstr("! site 7"));
  figures.sites[1].wanted = false;  // its plan does not want it now
  EXPECT_TRUE(tools::IsAllWell(figures));
  figures.disks[0].keepsUp = false;
  EXPECT_FALSE(tools::IsAllWell(figures));
  EXPECT_NO_THROW(tools::StatusText(nlohmann::ordered_json::object()));
}

TEST(Watching, EventsOfFigures) {
  auto figures = SomeFigures();
  tools::FigureEvents watcher;
  const auto look = [&] {
    std::vector<std::string> told;
    for (const HookEvent& event : watcher.Look(figures)) {
      told.push_back(std::string(tools::HookEventName(event.kind)) + " " +
                     std::to_string(event.site) + event.disk + " " + std::to_string(event.seconds) +
                     " " + event.cause);
    }
    ++figures.now;
    return told;
  };
  EXPECT_THAT(look(), ElementsAre());
  figures.sites[0].connection.state = cms::ConnectionState::kWaiting;
  figures.sites[0].connection.fault = cms::ConnectionFault::kUnreachable;
  figures.sites[0].gap = cms::OpenGap{cms::GapCause::kCameraGone, 0, figures.now};
  EXPECT_THAT(look(), ElementsAre("gap-begun 1 0 camera gone"));
  figures.now += tools::FigureEvents::kLostSeconds;
  EXPECT_THAT(look(), ElementsAre("site-lost 1 0 unreachable"));
  EXPECT_THAT(look(), ElementsAre());
  figures.sites[0] = SomeFigures().sites[0];
  figures.sites[0].event = true;
  EXPECT_THAT(look(), ElementsAre("site-back 1 2 unreachable", "gap-ended 1 8 camera gone",
                                  "event-begun 1 0 "));
  figures.disks[0].freeBytes = 1'000'000;
  EXPECT_THAT(look(), ElementsAre("disk-full 0/srv/video 0 ", "disk-low 0/srv/video 0 "));
  figures.disks[0] = SomeFigures().disks[0];
  figures.sites.erase(figures.sites.begin());
  EXPECT_THAT(look(), ElementsAre("disk-back 0/srv/video 1 "));
}

// --- The socket ---------------------------------------------------------------------------------

TEST(StatusSocket, AnswersManyAtOnceAndIsNotStoppedByGarbage) {
  test::TemporaryFolder folder;
  std::atomic<int> asked{0};
  tools::StatusSocket server(folder.Path(), [&] {
    ++asked;
    return SomeFigures();
  });
  const std::string path = folder.File(tools::kStatusSocketName);
  struct stat status {};
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0660u);
  EXPECT_THROW(tools::StatusSocket(folder.Path(), [] { return SomeFigures(); }),
               std::runtime_error);

  std::vector<std::thread> clients;
  std::atomic<int> good{0};
  for (int i = 0; i < 12; ++i) {
    clients.emplace_back([&, i] {
      for (int turn = 0; turn < 20; ++turn) {
        if (i % 3 != 0) {
          const std::string answer =
              tools::AskRecorder(folder.Path(), i % 3 == 1 ? "status" : "metrics", 30'000);
          good +=
              answer.find(i % 3 == 1 ? "\"sites\"" : "process_cpu_seconds") != std::string::npos;
          continue;
        }
        // One that says nothing, half a line, or far too much, and goes without reading.
        const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        if (connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
          const std::string garbage(static_cast<std::size_t>(turn * 37), static_cast<char>(turn));
          send(socket, garbage.data(), garbage.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        close(socket);
      }
    });
  }
  for (std::thread& client : clients) {
    client.join();
  }
  EXPECT_EQ(good, 8 * 20);
  EXPECT_EQ(asked, 8 * 20);
  EXPECT_THROW(tools::AskRecorder(folder.Path(), "shutdown", 30'000), std::runtime_error);
}

TEST(StatusSocket, TakesTheFolderOfAKilledRecorder) {
  test::TemporaryFolder folder;
  EXPECT_THROW(tools::AskRecorder(folder.Path(), "status", 1'000), std::runtime_error);
  {
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = folder.File(tools::kStatusSocketName);
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(socket);  // and the file stays
  }
  const tools::StatusSocket server(folder.Path(), [] { return SomeFigures(); });
  EXPECT_THAT(tools::AskRecorder(folder.Path(), "status", 30'000), HasSubstr("\"ok\": true"));
}

// --- Hooks --------------------------------------------------------------------------------------

HookEvent GapEvent(unsigned site) {
  HookEvent event;
  event.kind = HookEventKind::kGapBegun;
  event.time = 1'795'000'000;
  event.site = site;
  event.siteName = "Yard; rm -rf \"$HOME\" `id`";
  event.cause = "camera gone";
  return event;
}

TEST(Hooks, CommandGetsTheEventAndNoShell) {
  test::TemporaryFolder folder;
  const std::string out = folder.File("out");
  HookConfig config;
  config.name = "script";
  config.command = {
      "sh", "-c",
      "{ cat; echo \"$ORVANTA_EVENT $ORVANTA_SITE $1\"; ls /proc/self/fd | wc -l; } >>" + out, "sh",
      "$(id)"};
  config.events = {HookEventKind::kGapBegun};
  {
    tools::Hooks hooks({config});
    HookEvent other = GapEvent(1);
    other.kind = HookEventKind::kSiteLost;
    hooks.Tell(other);  // not asked for
    hooks.Tell(GapEvent(3));
  }  // delivers what waits
  const std::string text = test::ReadWholeFile(out);
  const auto event = nlohmann::json::parse(text.substr(0, text.find('\n')));
  EXPECT_EQ(event.at("event"), "gap-begun");
  EXPECT_EQ(event.at("site"), 3);
  EXPECT_EQ(event.at("name"), GapEvent(3).siteName);
  EXPECT_THAT(text, HasSubstr("\ngap-begun 3 $(id)\n"));
  EXPECT_THAT(text, testing::EndsWith("\n4\n"));  // 0, 1, 2 and the one that lists them
}

// One that hangs holds up neither the teller nor the other hook, nor the end.
TEST(Hooks, ThatHangIsKilledAndBounded) {
  test::TemporaryFolder folder;
  HookConfig hangs;
  hangs.name = "hangs";
  hangs.command = {"sh", "-c", "echo $$ >>" + folder.File("pids") + "; sleep 600 & wait"};
  hangs.timeoutSeconds = 600;
  HookConfig works;
  works.name = "works";
  works.command = {"sh", "-c", "echo . >>" + folder.File("count")};
  const auto begin = std::chrono::steady_clock::now();
  {
    tools::Hooks hooks({hangs, works});
    for (unsigned i = 0; i < 1'000; ++i) {
      hooks.Tell(GapEvent(i + 1));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s);
    const auto figures = hooks.Figures();
    EXPECT_LE(figures[0].waiting, tools::Hooks::kMostWaiting);
    EXPECT_GE(figures[0].dropped, 1'000 - tools::Hooks::kMostWaiting - 1);
    ASSERT_TRUE(test::WaitFor([&] { return hooks.Figures()[1].told > 5; }));
    ASSERT_TRUE(test::WaitFor([&] { return !test::ReadWholeFile(folder.File("pids")).empty(); }));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 30s);
  const std::string pid = test::ReadWholeFile(folder.File("pids"));
  EXPECT_FALSE(std::ifstream("/proc/" + pid.substr(0, pid.find('\n')) + "/stat").good());
}

TEST(Hooks, PostIsTriedAgainUntilTheServerIsThere) {
  test::TemporaryFolder folder;
  // Answers 503 first, then takes what comes and says on which port it is.
  std::ofstream(folder.File("server.py")) << R"(
import http.server, sys
class Handler(http.server.BaseHTTPRequestHandler):
  asked = 0
  def do_POST(self):
    body = self.rfile.read(int(self.headers["Content-Length"]))
    Handler.asked += 1
    if Handler.asked > 1:
      open(sys.argv[1] + "/posted", "ab").write(self.headers["Content-Type"].encode() + b" " + body + b"\n")
    self.send_response(503 if Handler.asked == 1 else 204)
    self.end_headers()
  def log_message(self, *_): pass
server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
open(sys.argv[1] + "/port.new", "w").write(str(server.server_address[1]))
import os; os.rename(sys.argv[1] + "/port.new", sys.argv[1] + "/port")
server.serve_forever()
)";
  ASSERT_EQ(std::system(("timeout 60 python3 " + folder.File("server.py") + " " + folder.Path() +
                         " & echo $! >" + folder.File("pid"))
                            .c_str()),
            0);
  ASSERT_TRUE(test::WaitFor([&] { return !test::ReadWholeFile(folder.File("port")).empty(); }));
  HookConfig config;
  config.name = "web";
  config.kind = HookConfig::Kind::kPost;
  config.url = "http://me:s3cret@127.0.0.1:" + test::ReadWholeFile(folder.File("port")) + "/hook";
  {
    tools::Hooks hooks({config});
    hooks.Tell(GapEvent(1));
    hooks.Tell(GapEvent(2));
    ASSERT_TRUE(test::WaitFor([&] { return hooks.Figures()[0].told == 2; }));
    EXPECT_EQ(hooks.Figures()[0].failed, 1u);
  }
  const std::string posted = test::ReadWholeFile(folder.File("posted"));
  EXPECT_EQ(posted, "application/json " + tools::HookJson(GapEvent(1)) + "\napplication/json " +
                        tools::HookJson(GapEvent(2)) + "\n");
  EXPECT_EQ(std::system(("kill $(cat " + folder.File("pid") + ")").c_str()), 0);
  config.url = "ftp://127.0.0.1/";
  EXPECT_THROW(tools::Hooks({config}), std::runtime_error);
}

// A broker that comes late and goes once: every event arrives, and others are told who is there.
TEST(Hooks, MqttBroker) {
  if (std::system("command -v mosquitto >/dev/null") != 0) {
    GTEST_SKIP() << "mosquitto is not installed";
  }
  test::TemporaryFolder folder;
  const int port = 20'000 + getpid() % 20'000;
  std::ofstream(folder.File("broker.conf"))
      << "listener " << port << " 127.0.0.1\nallow_anonymous true\nuser root\nlog_dest file "
      << folder.File("log") << "\nlog_type all\n";
  const auto start = [&] {
    return std::system(("timeout 60 mosquitto -c " + folder.File("broker.conf") +
                        " >/dev/null 2>&1 & echo $! >" + folder.File("pid"))
                           .c_str()) == 0;
  };
  const auto stop = [&] {
    return std::system(("kill $(cat " + folder.File("pid") + ")").c_str()) == 0;
  };
  const auto published = [&](const std::string& topic) {
    const std::string log = test::ReadWholeFile(folder.File("log"));
    std::size_t count = 0;
    for (std::size_t at = log.find("Received PUBLISH"); at != std::string::npos;
         at = log.find("Received PUBLISH", at + 1)) {
      count += log.substr(at, log.find('\n', at) - at).find(topic) != std::string::npos;
    }
    return count;
  };
  HookConfig config;
  config.name = "broker";
  config.kind = HookConfig::Kind::kMqtt;
  config.host = "127.0.0.1";
  config.port = static_cast<std::uint16_t>(port);
  config.topic = "cctv/recorder1";
  config.timeoutSeconds = 5;
  const auto begin = std::chrono::steady_clock::now();
  {
    tools::Hooks hooks({config});
    hooks.Tell(GapEvent(1));
    ASSERT_TRUE(start());
    ASSERT_TRUE(test::WaitFor([&] { return hooks.Figures()[0].told == 1; }));
    ASSERT_TRUE(stop());
    ASSERT_TRUE(test::WaitFor([&] {
      return test::ReadWholeFile(folder.File("log")).find("terminating") != std::string::npos;
    }));
    hooks.Tell(GapEvent(2));
    ASSERT_TRUE(start());
    ASSERT_TRUE(test::WaitFor([&] { return hooks.Figures()[0].told == 2; }));
  }
  EXPECT_GE(published("cctv/recorder1/events/gap-begun"), 2u);
  EXPECT_EQ(published("cctv/recorder1/status"), 3u);  // online twice, then offline
  EXPECT_TRUE(stop());
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 60s);

  config.host = "192.0.2.1";  // nobody is there: the end does not wait for the connection
  const auto end = std::chrono::steady_clock::now();
  { tools::Hooks({config}).Tell(GapEvent(1)); }
  EXPECT_LT(std::chrono::steady_clock::now() - end, 20s);
}

TEST(LogOutput, LinesForThePersonAndForTheJournal) {
  const cms::LogLine line{cms::LogLevel::kWarning, 1'795'000'000'123'456, "rtsp", "one\ntwo"};
  EXPECT_EQ(tools::LogText(line, true), "<4>rtsp: one\n<4>  two\n");
  EXPECT_THAT(tools::LogText(line, false),
              testing::MatchesRegex("2026-11-1[0-9] [0-9:]+\\.123 warning rtsp: one\n  two\n"));
  EXPECT_EQ(tools::LogLevelOf({"", false}, "off"), std::nullopt);
  EXPECT_EQ(tools::LogLevelOf({"", false}, "info"), cms::LogLevel::kInfo);
  EXPECT_EQ(tools::LogLevelOf({"error", true}, "info"), cms::LogLevel::kTrace);
}

// --- What passes between us and a camera ---------------------------------------------------------

// Every way of the password onto the wire is on, and it is in no line.
TEST(Trace, ShowsEveryExchangeAndNoPassword) {
  for (const std::string& login : {std::string("basic"), std::string("digest")}) {
    test::RtspCamera camera({"--auth", login, "--password", "s3cr%t-pass", "--http", "0"});
    for (const std::string& url : {camera.Url(), camera.HttpUrl()}) {
      const auto ran =
          test::RunOrvanta("live --trace --allow-basic --no-decode --frames 3 --quiet " +
                           test::WithCredentials(url, "admin", "s3cr%25t-pass"));
      EXPECT_EQ(ran.status, 0) << ran.errors;
      const bool http = url.starts_with("http");
      EXPECT_THAT(ran.errors, HasSubstr(http ? "http: -> " : " trace rtsp: -> "));
      EXPECT_THAT(ran.errors, HasSubstr(http ? "GET /" : "DESCRIBE rtsp://"));
      EXPECT_THAT(ran.errors, HasSubstr(http ? "HTTP/1." : "  m=video "));
      EXPECT_THAT(ran.errors, HasSubstr(login == "basic" ? "Authorization: Basic ***"
                                                         : "Authorization: Digest ***"));
      EXPECT_THAT(ran.errors, HasSubstr("connection: "));
      for (const char* secret : {"s3cr", "YWRtaW46czNjciV0LXBhc3M", "response="}) {
        EXPECT_THAT(ran.errors, testing::Not(HasSubstr(secret))) << url;
      }
    }
  }
}

TEST(Log, TellsOfARecordingInOrder) {
  test::TemporaryFolder folder;
  test::RtspCamera camera({"--auth", "digest", "--password", "s3cret"});
  const std::string url = test::WithCredentials(camera.Url(), "admin", "s3cret");
  test::ShellResult ran{};
  std::thread recorder([&] {
    ran = test::RunOrvanta("record --log-level info --seconds 20 --json --data " + folder.Path() +
                           " " + url);
  });
  ASSERT_TRUE(test::WaitFor([&] {  // frames are in a file some seconds behind their coming
    return !test::RunShell("find " + folder.Path() + " -name '*.drv' -size +0").output.empty();
  }));
  camera.Kill();
  std::this_thread::sleep_for(4s);  // a gap is one after two seconds
  camera.Start();
  recorder.join();
  std::size_t at = 0;
  for (const char* line : {"connection: rtsp://127.0.0.1", "the stream plays",
                           "the stream is lost: ", "nothing is recorded: camera gone",
                           "the stream plays again", "the gap is over after "}) {
    const std::size_t found = ran.errors.find(line, at);
    EXPECT_NE(found, std::string::npos) << line << " is not behind the one before in:\n"
                                        << ran.errors;
    at = found == std::string::npos ? at : found;
  }
  EXPECT_THAT(ran.errors, HasSubstr(".drv: begun"));
  EXPECT_THAT(ran.errors, HasSubstr(".drv: ended, "));
  EXPECT_THAT(ran.errors, testing::Not(HasSubstr("s3cret")));
}

}  // namespace
