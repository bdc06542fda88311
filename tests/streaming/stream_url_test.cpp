#include "cms/streaming/internal/stream_url.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/rtsp_test_client.h"
#include "tests/support/scripted_rtsp_server.h"

namespace {

constexpr char kAsked[] = "rtsp://192.0.2.1:8554/live?channel=1";

TEST(StreamUrl, TheBaseIsWhatTheAnswerNames) {
  const struct {
    const char* lines;
    const char* base;
  } cases[] = {
      {"", kAsked},
      {"Content-Base: rtsp://192.0.2.1/live/\r\n", "rtsp://192.0.2.1/live/"},
      {"content-location: rtsp://192.0.2.1/there\r\n", "rtsp://192.0.2.1/there"},
      {"Content-Location: rtsp://192.0.2.1/a\r\nContent-Base: rtsp://192.0.2.1/b/\r\n",
       "rtsp://192.0.2.1/b/"},
      {"Content-Base: /media/\r\n", "rtsp://192.0.2.1:8554/media/"},
      {"Content-Base: rtsps://[2001:db8::1]:322/live/\r\n", "rtsps://[2001:db8::1]:322/live/"},
      // What cannot stand in a request, or has a password in it.
      {"Content-Base: rtsp://192.0.2.1/li ve/\r\n", kAsked},
      {"Content-Base: \r\n", kAsked},
      {"Content-Base: http://192.0.2.1/live/\r\n", kAsked},
      {"Content-Base: rtsp://admin:secret@192.0.2.1/live/\r\n", "rtsp://192.0.2.1/live/"},
  };
  for (const auto& each : cases) {
    const std::string answer = std::string("RTSP/1.0 200 OK\r\n") + each.lines + "\r\n";
    EXPECT_EQ(cms::BaseUrlOf(cms::RTSPMessage(answer), kAsked), each.base) << each.lines;
  }
}

TEST(StreamUrl, ControlsAreRelativeToTheBase) {
  const struct {
    const char* base;
    const char* control;
    const char* url;
  } cases[] = {
      {"rtsp://c/live/", "*", "rtsp://c/live/"},
      {"rtsp://c/live", "", "rtsp://c/live"},
      {"rtsp://c/live", "trackID=1", "rtsp://c/live/trackID=1"},
      {"rtsp://c/live/", "trackID=1", "rtsp://c/live/trackID=1"},
      {"rtsp://c:8554/live/", "/media/trackID=1", "rtsp://c:8554/media/trackID=1"},
      {"rtsp://c", "/trackID=1", "rtsp://c/trackID=1"},
      {"rtsp://c?x=1", "/trackID=1", "rtsp://c/trackID=1"},
      {"rtsp://c/live", "rtsp://other/track:1", "rtsp://other/track:1"},
      {"rtsp://c/live", "stream/track:1", "rtsp://c/live/stream/track:1"},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(cms::ControlUrl(each.base, each.control), each.url);
  }
}

}  // namespace
