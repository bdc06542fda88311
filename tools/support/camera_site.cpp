#include "tools/support/camera_site.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "cms/runtime/wide_text.h"
#include "cms/streaming/rtsp_url.h"
#include "tools/support/camera_url.h"
#include "tools/support/stop_signal.h"

namespace tools {
namespace {

constexpr int kHttpPort = 80;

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

}  // namespace

void AddSiteOptions(Command app, SiteArguments& arguments) {
  app.AddOption("host", arguments.host, "The camera's address or name, and its HTTP port [80]")
      .Required()
      .TypeName("HOST[:PORT]");
  app.AddOption("--user", arguments.user, "Who logs in to the camera").Required();
  app.AddOption("--password", arguments.password, "Its password").Required();
  app.AddFlag("--json", arguments.json, "Print one JSON object");
}

CameraWait::CameraWait(CIPCAM_Config_Utility& utility, int seconds)
    : utility_(utility), thread_([this, seconds] { Watch(seconds); }) {}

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
    utility_.Interrupt();
  }
}

CameraSite::CameraSite(const SiteArguments& arguments) : name_(arguments.host), wait_(utility_) {
  const auto url = cms::ParseCameraUrl("http://" + arguments.host);
  if (!url || !url->user.empty() || url->path != "/") {
    throw UsageError("HOST[:PORT]", "\"" + arguments.host + "\" names no camera");
  }
  utility_.SetSiteInfo(cms::WideFromUtf8(url->host), url->port, cms::WideFromUtf8(arguments.user),
                       cms::WideFromUtf8(arguments.password));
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

std::string FindStream(const std::string& url, std::string* user, std::string* password) {
  const cms::CameraUrl camera = ReadCameraUrl(url, {"onvif"}, "onvif://USER:PASSWORD@HOST[:PORT]");
  if (!camera.user.empty()) {
    *user = camera.user;
    *password = camera.password;
  }
  if (user->empty()) {
    throw UsageError(camera.plain +
                     ": ONVIF needs a user: give --user and --password, or "
                     "onvif://USER:PASSWORD@HOST[:PORT]");
  }
  const int port = camera.port == 0 ? kHttpPort : camera.port;
  CameraSite site({camera.host + ":" + std::to_string(port), *user, *password, false});
  site.Require(site->GetVideoProfileONVIFConfig());
  std::wstring uri;
  for (const stVideoProfile& profile : site->ONVIFConfiguration().profiles) {
    if (profile.videoEncoder) {
      site.Require(site->GetONVIFURI(profile.token, uri));
      return cms::Utf8FromWide(uri);
    }
  }
  throw std::runtime_error(camera.plain + ": the camera has no profile with video");
}

}  // namespace tools
