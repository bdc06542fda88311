#include "cms/runtime/log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "cms/runtime/clock.h"
#include "cms/runtime/event.h"
#include "cms/runtime/internal/without_secrets.h"

namespace {

using cms::LogLevel;

// What came is complete once the callback is taken away.
class Lines {
 public:
  explicit Lines(LogLevel highest) {
    EXPECT_TRUE(cms::SetLogCallback(
        [this](const cms::LogLine& line) {
          lines_.push_back(std::string(cms::LogLevelName(line.level)) + " " +
                           std::string(line.area) + ": " + std::string(line.text));
        },
        highest));
  }
  ~Lines() { cms::SetLogCallback(nullptr, LogLevel::kError); }
  const std::vector<std::string>& End() {
    cms::SetLogCallback(nullptr, LogLevel::kError);
    return lines_;
  }

 private:
  std::vector<std::string> lines_;
};

class FakeClock final : public cms::Clock {
 public:
  FakeClock() { cms::ReplaceClock(this); }
  ~FakeClock() override { cms::ReplaceClock(nullptr); }
  std::uint64_t TickMilliseconds() const override { return tick.load(); }
  std::int64_t WallSeconds() const override { return 1'795'000'000; }
  std::atomic<std::uint64_t> tick{1'000'000};
};

TEST(LibraryLog, LevelsOrderAndTexts) {
  Lines lines(LogLevel::kInfo);
  EXPECT_TRUE(cms::IsLogged(LogLevel::kInfo));
  EXPECT_FALSE(cms::IsLogged(LogLevel::kTrace));
  cms::Log(LogLevel::kInfo, "a", "one\r\n\x1b[2J two");
  cms::Log(LogLevel::kTrace, "a", "not wanted");
  cms::Log(LogLevel::kError, "b", std::string(10'000, 'x'));
  const auto& told = lines.End();
  cms::Log(LogLevel::kError, "a", "nobody listens");
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0], "info a: one\\r\\n\\x1b[2J two");
  EXPECT_EQ(told[1], "error b: " + std::string(4096, 'x'));
  EXPECT_FALSE(cms::IsLogged(LogLevel::kError));
}

TEST(LibraryLog, TracesKeepTheirLinesAndAreAllTold) {
  Lines lines(LogLevel::kTrace);
  for (int i = 0; i < 2; ++i) {
    cms::Log(LogLevel::kTrace, "rtsp", "OPTIONS * RTSP/1.0\r\nAuthorization: Basic cDpx\r\n\r\n");
  }
  EXPECT_EQ(lines.End(), std::vector<std::string>(2,
                                                  "trace rtsp: OPTIONS * RTSP/1.0\n"
                                                  "Authorization: Basic ***\n"));
}

TEST(LibraryLog, WhatComesAgainIsCounted) {
  FakeClock clock;
  Lines lines(LogLevel::kInfo);
  for (int i = 0; i < 5; ++i) {
    cms::Log(LogLevel::kWarning, "a", "broken");
    cms::Log(LogLevel::kWarning, "b", "broken");
  }
  clock.tick += 60'000;
  cms::Log(LogLevel::kWarning, "a", "broken");
  cms::Log(LogLevel::kWarning, "a", "broken");
  // Whether the thread or the next line tells a count is not fixed: each line has a place in one.
  std::map<std::string, unsigned long> counted;
  for (const std::string& line : lines.End()) {
    const std::size_t count = line.find(" (");
    counted[line.substr(0, count)] +=
        count == std::string::npos ? 1 : std::stoul(line.substr(count + 2));
  }
  EXPECT_EQ(counted, (std::map<std::string, unsigned long>{{"warning a: broken", 7},
                                                           {"warning b: broken", 5}}));
  EXPECT_LE(lines.End().size(), 5u);
}

// Nobody waits for a callback that hangs; what does not fit is counted, and told.
TEST(LibraryLog, CallbackThatHangsHoldsUpNobody) {
  cms::Event go;
  std::uint64_t told = 0;
  std::uint64_t toldDropped = 0;  // how many were, as its own lines say
  ASSERT_TRUE(cms::SetLogCallback(
      [&](const cms::LogLine& line) {
        go.Wait();
        cms::Log(LogLevel::kError, "own", "of the callback itself: left out");
        if (line.area == "log") {
          toldDropped += std::stoul(std::string(line.text));
        } else {
          ++told;
        }
      },
      LogLevel::kInfo));
  const std::uint64_t droppedBefore = cms::DroppedLogLines();
  const auto begin = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int thread = 0; thread < 4; ++thread) {
    threads.emplace_back([thread] {
      for (int i = 0; i < 2'000; ++i) {
        cms::Log(LogLevel::kError, "a", std::to_string(thread * 2'000 + i));
      }
    });
  }
  for (std::thread& each : threads) {
    each.join();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(30));
  const std::uint64_t dropped = cms::DroppedLogLines() - droppedBefore;
  go.Set();
  cms::SetLogCallback(nullptr, LogLevel::kError);
  EXPECT_GT(dropped, 0u);
  EXPECT_EQ(toldDropped, dropped);
  EXPECT_EQ(told, 8'000 - dropped);
}

TEST(WithoutSecrets, WhateverHoldsOne) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"cannot open rtsp://root:s3cret@10.0.0.1/a: gone",
       "cannot open rtsp://***@10.0.0.1/a: gone"},
      {"rtsp://a:b@c:d@[fe80::1]:554/x", "rtsp://***@[fe80::1]:554/x"},
      {"rtsp://a:s3/cret@host/x y@z", "rtsp://***@host/x y@z"},
      {"rtsp://host:554/mail=a@b", "rtsp://host:554/mail=a@b"},
      {"http://[fe80::1]/a@b", "http://[fe80::1]/a@b"},
      {"X\r\nproxy-authorization:Digest username=\"a\",\r\n response=\"s3cret\"\r\nCSeq: 1\r\n",
       "X\r\nproxy-authorization:Digest ***\r\nCSeq: 1\r\n"},
      {"Authorization: Basic czNjcmV0", "Authorization: Basic ***"},
      {"Set-Cookie: id=s3cret\nx-sessioncookie: s3cret\n",
       "Set-Cookie: ***\nx-sessioncookie: ***\n"},
      {"WWW-Authenticate: Digest realm=\"a\"\r\n", "WWW-Authenticate: Digest realm=\"a\"\r\n"},
      {"GET /set?user=a&PassWord=s3cret&x=1 HTTP/1.1", "GET /set?user=a&PassWord=***&x=1 HTTP/1.1"},
      {"<wsse:Password Type=\"#Digest\">s3cret</wsse:Password><a>b</a>",
       "<wsse:Password Type=\"#Digest\">***</wsse:Password><a>b</a>"},
      {"<Password/>plain", "<Password/>plain"},
      {"", ""},
  };
  for (const Case& each : cases) {
    EXPECT_EQ(cms::WithoutSecrets(each.text), each.shown);
  }
}

}  // namespace
