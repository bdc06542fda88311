#include "tools/support/camera_site.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "cms/ipcam/onvif_media.h"
#include "cms/runtime/wide_text.h"
#include "cms/streaming/rtsp_url.h"
#include "tools/support/camera_url.h"
#include "tools/support/live_site.h"

namespace tools {
namespace {

// What a camera sent may hold bytes that a terminal obeys.
std::string Printable(std::string text) {
  for (char& each : text) {
    if (static_cast<unsigned char>(each) < ' ' || each == '\x7f') {
      each = '?';
    }
  }
  return text;
}

void PrintLines(const nlohmann::ordered_json& value, const std::string& indent) {
  for (const auto& [key, each] : value.items()) {
    const std::string name = value.is_array() ? "-" : key + ":";
    if (each.is_structured() && each.empty()) {
      std::printf("%s%s none\n", indent.c_str(), name.c_str());
    } else if (each.is_structured()) {
      std::printf("%s%s\n", indent.c_str(), name.c_str());
      PrintLines(each, indent + "  ");
    } else {
      const std::string text = each.is_string() ? Printable(each.get<std::string>()) : each.dump();
      std::printf("%s%s %s\n", indent.c_str(), name.c_str(), text.c_str());
    }
  }
}

cms::OnvifAccess AccessWith(const CameraSecurity& security) {
  cms::OnvifAccess access;
  access.check = security.Check();
  access.fingerprint = cms::PlainFingerprint(security.fingerprint);
  access.allowBasic = security.allowBasic;
  return access;
}

}  // namespace

void AddSiteOptions(Command app, SiteArguments& arguments) {
  app.AddOption("host", arguments.host, "The camera's address or name, and its HTTP port [80]")
      .Required()
      .TypeName("HOST[:PORT]");
  app.AddOption("--user", arguments.user, "Who logs in to the camera").Required();
  app.AddOption("--password", arguments.password, "Its password").Required();
  app.AddFlag("--json", arguments.json, "Print one JSON object");
  AddSecurityOptions(app, arguments.security);
}

CameraWait::CameraWait(std::function<void()> interrupt, int seconds)
    : interrupt_(std::move(interrupt)), thread_([this, seconds] { Watch(seconds); }) {}

CameraWait::~CameraWait() {
  done_.Signal();
  thread_.join();
}

void CameraWait::Watch(int seconds) {
  const bool shows = isatty(STDERR_FILENO) != 0;
  pollfd waits[] = {{done_.Descriptor(), POLLIN, 0}, {StopDescriptor(), POLLIN, 0}};
  for (int passed = 1; poll(waits, 2, shows ? 1000 : -1) == 0; ++passed) {
    if (seconds > 0) {
      std::fprintf(stderr, "\r%d of %d s", passed, seconds);
    } else {
      std::fprintf(stderr, "\r%d s", passed);
    }
  }
  if (shows) {
    std::fputs("\r              \r", stderr);
  }
  if ((waits[1].revents & POLLIN) != 0) {
    interrupt_();
  }
}

cms::OnvifAccess AccessOf(const SiteArguments& arguments) {
  const bool named = arguments.host.find("://") != std::string::npos;
  const auto url = cms::ParseCameraUrl((named ? "" : "http://") + arguments.host);
  if (!url || !url->user.empty() || url->path != "/" ||
      (url->scheme != "http" && url->scheme != "https")) {
    throw UsageError("HOST[:PORT]", "\"" + arguments.host + "\" names no camera");
  }
  cms::OnvifAccess access = AccessWith(SecurityOf(arguments.security, 0, 1));
  access.host = url->host;
  access.port = url->port;
  access.user = arguments.user;
  access.password = arguments.password;
  access.tls = url->scheme == "https";
  return access;
}

cms::OnvifAccess AccessOf(const std::string& url, const std::string& user,
                          const std::string& password, const CameraSecurity& security) {
  const cms::CameraUrl camera =
      ReadCameraUrl(url, {"onvif", "onvifs"}, "onvif[s]://USER:PASSWORD@HOST[:PORT]");
  cms::OnvifAccess access = AccessWith(security);
  access.host = camera.host;
  access.port = camera.port;
  access.tls = camera.scheme == "onvifs";
  access.user = camera.user.empty() ? user : camera.user;
  access.password = camera.user.empty() ? password : camera.password;
  if (access.user.empty()) {
    throw UsageError(camera.plain +
                     ": ONVIF needs a user: give --user and --password, or "
                     "onvif://USER:PASSWORD@HOST[:PORT]");
  }
  return access;
}

CameraSite::CameraSite(const SiteArguments& arguments) : wait_(utility_) {
  utility_.SetSiteInfo(AccessOf(arguments));
}

void CameraSite::Require(bool succeeded) const {
  if (!succeeded) {
    throw std::runtime_error(StopRequested() ? "stopped" : utility_.LastError());
  }
}

void PrintAnswer(const nlohmann::ordered_json& answer, bool json) {
  if (json) {
    // Texts of discovery come from the network as they are.
    std::printf("%s\n",
                answer.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  } else {
    PrintLines(answer, "");
  }
  std::fflush(stdout);
}

void FindStream(LiveOptions* live) {
  if (!IsOnvifUrl(live->url)) {
    return;
  }
  const cms::OnvifAccess access = AccessOf(live->url, live->user, live->password, live->security);
  OnvifSite<cms::OnvifMedia> site(access);
  std::vector<cms::stVideoProfile> profiles;
  site.Require(site->ReadProfiles(profiles));
  const auto streamed = std::ranges::find_if(
      profiles, [](const cms::stVideoProfile& each) { return each.videoEncoder.has_value(); });
  if (streamed == profiles.end()) {
    throw std::runtime_error("camera " + access.host + ": it has no profile with video");
  }
  std::string uri;
  site.Require(site->ReadStreamUri(cms::Utf8FromWide(streamed->token), uri));
  live->onvif = std::exchange(live->url, uri);
  live->user = access.user;
  live->password = access.password;
}

}  // namespace tools
