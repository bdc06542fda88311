// Watches one camera: a line a second, and at the end the last picture as a file.
//
//   live_client rtsp://user:password@host/path [SECONDS [PICTURE.ppm]]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "cms/exports/net_exports.h"
#include "cms/streaming/rtsp_client.h"

namespace {

// The newest picture: BGRA rows at the display size. Decoding waits until it is unlocked.
bool SavePicture(CMSRTSPClient& camera, const char* name) {
  tagSIZE size{};
  const std::uint8_t* pixel = camera.lockDecodedImage(0, &size);
  if (pixel == nullptr) {
    return false;
  }
  std::FILE* const file = std::fopen(name, "wb");
  if (file != nullptr) {
    std::fprintf(file, "P6 %d %d 255\n", static_cast<int>(size.cx), static_cast<int>(size.cy));
    for (long left = static_cast<long>(size.cx) * size.cy; left > 0; --left, pixel += 4) {
      const std::uint8_t rgb[] = {pixel[2], pixel[1], pixel[0]};
      std::fwrite(rgb, 1, sizeof rgb, file);
    }
  }
  camera.unlockDecodedImage(0);
  return file != nullptr && std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: live_client URL [SECONDS [PICTURE.ppm]]\n", stderr);
    return 2;
  }
  cms::stRTSPClientConfig config;
  config.path = argv[1];
  config.transport = cms::kRtspTransportInterleaved;
  const tagSIZE display{640, 360};

  CMSRTSPClient camera;
  if (!camera.SetConfig(&config) || !camera.AllocChannelData(1)) {
    std::fprintf(stderr, "cannot use this URL: %s\n", argv[1]);
    return 1;
  }
  camera.SetDecoder(0, DECODER_PARAMETER_DISPLAY_SIZE, &display);
  if (!camera.OpenStream() || !camera.Play()) {
    std::fprintf(stderr, "%s\n", camera.GetConnectionStatus().detail.c_str());
    return 1;
  }
  camera.SetMustDecode(1);  // the codec is known now
  camera.EnableDecode(0, 0);

  for (int left = argc > 2 ? std::atoi(argv[2]) : 10; left > 0; --left) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    unsigned decoded = 0;
    camera.GetDecodeStatus(0, &decoded, nullptr, nullptr);
    cms::CMSFrameData data;
    camera.GetFrameData(&data, sizeof data);
    std::printf("%5.1f fps %7.0f kbit/s %5u pictures\n", data.fps, data.kbps, decoded);
  }
  const bool saved = argc < 4 || SavePicture(camera, argv[3]);
  camera.StopPlay();
  camera.CloseStream();
  StopEachClientNBManager();
  return saved ? 0 : 1;
}
