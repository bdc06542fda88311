// The whole way: test cameras recorded by `orvanta record`, read back by the tests' own reader.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/encoded_clip.h"
#include "tests/support/faulty_file_io.h"
#include "tests/support/paths.h"
#include "tests/support/plain_decoder.h"
#include "tests/support/recording_reader.h"
#include "tests/support/rtsp_camera.h"
#include "tests/support/shell.h"
#include "tests/support/wait.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::RtspCamera;
using test::RunOrvanta;
using testing::HasSubstr;
using testing::Not;

class Record : public testing::Test {
 protected:
  json Run(const std::string& arguments) {
    const test::ShellResult result = RunOrvanta("record --json --data " + Data() + " " + arguments);
    EXPECT_EQ(result.status, 0) << result.errors;
    json parsed = json::parse(result.output, nullptr, false);
    EXPECT_TRUE(parsed.is_object()) << result.output;
    return parsed.is_object() ? parsed["sites"] : json::array();
  }
  json Databases() const {
    return json::parse(RunOrvanta("db --json --data " + Data()).output, nullptr, false);
  }
  std::string Data() const { return folder_.File("data"); }
  // The only folder of the day; a test that runs at midnight has two.
  std::string Day() const {
    std::string day;
    for (const auto& entry : fs::directory_iterator(Data() + "/recordings")) {
      day = entry.is_directory() ? entry.path().string() : day;
    }
    return day;
  }
  std::vector<test::RecordedFile> Files(const std::string& day) const {
    return test::ReadRecordings(day);
  }
  // What the site's JSON says of its files is what is in them.
  void CheckFiles(const json& site, const std::vector<test::RecordedFile>& files) const {
    std::uint64_t frames = 0;
    std::uint64_t keys = 0;
    std::uint64_t bytes = 0;
    ASSERT_EQ(site["files"].size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
      const std::string path = site["files"][i];
      EXPECT_EQ(fs::path(path).filename(), files[i].name);
      bytes += fs::file_size(path);
      frames += files[i].frames.size();
      for (const auto& frame : files[i].frames) {
        keys += !frame.audio && frame.type == 1 ? 1 : 0;
      }
    }
    EXPECT_EQ(site["frames"], frames);
    EXPECT_EQ(site["key_frames"], keys);
    EXPECT_EQ(site["bytes"], bytes);
  }

  // Records with these arguments; `meanwhile` sees it run, then it is asked to stop.
  test::ShellResult RunUntilStopped(const std::string& arguments,
                                    const std::function<void()>& meanwhile) const {
    const std::string pid = folder_.File("pid");
    test::ShellResult result;
    std::thread recording([&] {
      result = test::RunShell(test::OrvantaBinary() + " record --json --transport tcp --data " +
                              Data() + " " + arguments + " & echo $! >" + pid + "; wait $!");
    });
    meanwhile();
    test::RunShell("kill -TERM $(cat " + pid + ")");
    recording.join();
    return result;
  }
  bool WaitForFrames(int sites = 1) const {
    return test::WaitFor([&] {
      if (!fs::exists(Data() + "/recordings") || Day().empty()) {
        return false;
      }
      int files = 0;
      for (const auto& entry : fs::directory_iterator(Day())) {
        files += entry.path().extension() == ".drv" && entry.file_size() > 0 ? 1 : 0;
      }
      return files >= sites;
    });
  }

  test::TemporaryFolder folder_;
};

// The numbers burnt into the pictures of the recorded frames, in order.
std::vector<int> PictureNumbers(const std::vector<test::RecordedFile>& files) {
  test::PlainDecoder decoder(test::ClipCodec::kH264);
  std::vector<int> numbers;
  for (const auto& file : files) {
    for (const auto& frame : file.frames) {
      if (frame.audio) {
        continue;
      }
      const auto picture =
          decoder.DecodeToBgra({frame.payload.begin(), frame.payload.end()}, 640, 360);
      if (!picture.empty()) {
        numbers.push_back(test::ReadFrameNumber(picture.data(), 640, 360, 640 * 4, 640));
      }
    }
  }
  return numbers;
}

bool IsConsecutive(const std::vector<int>& numbers) {
  for (std::size_t i = 1; i < numbers.size(); ++i) {
    if (numbers[i] != (numbers[i - 1] + 1) % 4096) {
      return false;
    }
  }
  return !numbers.empty();
}

TEST_F(Record, EveryPictureIsThereOverBothTransports) {
  RtspCamera camera({"--audio", "pcmu"});
  for (const std::string transport : {"udp", "tcp"}) {
    SCOPED_TRACE(transport);
    fs::remove_all(Data());
    const json site = Run(camera.Url() + " --seconds 5 --transport " + transport)[0];
    SCOPED_TRACE(site.dump());
    const auto files = Files(Day());
    ASSERT_EQ(files.size(), 1u);
    CheckFiles(site, files);
    EXPECT_GT(site["frames"], 30);
    EXPECT_EQ(site["site"], 1);
    test::CheckSeams(files, files[0].frames[0].sequence);
    EXPECT_TRUE(IsConsecutive(PictureNumbers(files)));
    const json databases = Databases();
    ASSERT_EQ(databases["records"].size(), 1u);
    EXPECT_EQ(databases["records"][0]["start"], files[0].frames[0].seconds);
    EXPECT_EQ(databases["folders"].size(), 1u);
    EXPECT_EQ(databases["gaps"].back()["cause"], "stopped by the user");
  }
}

// Twice a stream of pictures that are hard to compress, on one site each.
TEST_F(Record, FilesChangeBySizeWithoutLosingAFrame) {
  RtspCamera camera({"--pattern", "snow", "--bitrate", "6000", "--count", "2"});
  const json sites =
      Run(camera.Url(0) + " " + camera.Url(1) + " --seconds 6 --file-size 1 --transport udp,tcp");
  ASSERT_EQ(sites.size(), 2u);
  const auto all = Files(Day());
  for (int site = 0; site < 2; ++site) {
    std::vector<test::RecordedFile> files;
    for (const auto& file : all) {
      if (file.name.rfind("Rec_Site" + std::to_string(site + 1) + "_", 0) == 0) {
        files.push_back(file);
      }
    }
    ASSERT_GE(files.size(), 2u);
    CheckFiles(sites[static_cast<std::size_t>(site)], files);
    test::CheckSeams(files, files[0].frames[0].sequence);
  }
}

TEST_F(Record, ACameraThatVanishesLeavesAGapAndComesBack) {
  RtspCamera camera;
  const auto causes = [&] {
    std::string all;
    const json databases = fs::exists(Data() + "/GapLog0") ? Databases() : json::object();
    for (const auto& gap : databases.value("gaps", json::array())) {
      all += gap["cause"].get<std::string>() + (gap["to"] == 0 ? " open;" : ";");
    }
    return all;
  };
  const auto result = RunUntilStopped(camera.Url(), [&] {
    EXPECT_TRUE(WaitForFrames());
    camera.Kill();
    EXPECT_TRUE(test::WaitFor([&] { return causes().ends_with("camera gone open;"); })) << causes();
    camera.Start();
    EXPECT_TRUE(test::WaitFor([&] { return causes().ends_with("camera gone;"); })) << causes();
  });
  EXPECT_EQ(result.status, 0) << result.errors;
  const json sites = json::parse(result.output)["sites"];
  SCOPED_TRACE(sites.dump());
  ASSERT_FALSE(sites[0]["gaps"].empty());  // a slow camera may also have made it wait at first
  const json& gap = sites[0]["gaps"].back();
  EXPECT_EQ(gap["cause"], "camera gone");
  EXPECT_GT(gap["to"], gap["from"]);
  const auto files = Files(Day());
  CheckFiles(sites[0], files);
}

// Of each event the seconds before it are in its file, without a picture missing, and the event's
// record says so.
TEST_F(Record, EventsHaveTheirPreAlarm) {
  RtspCamera camera;
  const json site =
      Run(camera.Url() +
          " --seconds 13 --event-every 6 --event-length 2 --pre-alarm 2 --transport tcp")[0];
  SCOPED_TRACE(site.dump());
  const auto files = Files(Day());
  CheckFiles(site, files);
  EXPECT_EQ(site["dropped"], 0);
  ASSERT_GE(files.size(), 1u);
  for (const auto& file : files) {
    EXPECT_TRUE(IsConsecutive(PictureNumbers({file}))) << file.name;
  }
  const json events = Databases()["events"];
  ASSERT_EQ(events.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_GE(events[i]["pre_alarm"], 1);
    EXPECT_LE(events[i]["pre_alarm"], 4);
    EXPECT_EQ(events[i]["start"].get<std::int64_t>() - events[i]["pre_alarm"].get<std::int64_t>(),
              files[i].frames[0].seconds);
  }
  const json gaps = Databases()["gaps"];
  for (const json& gap : gaps) {  // nothing is missed behind the last event
    EXPECT_NE(gap["cause"], "stopped by the user");
  }
}

// Events of a second, and key frames four seconds apart: each has its pictures.
TEST_F(Record, EventsBetweenKeyFramesAreRecorded) {
  RtspCamera camera({"--gop", "100"});
  const json site =
      Run(camera.Url() + " --seconds 15 --event-every 3 --event-length 1 --transport tcp")[0];
  SCOPED_TRACE(site.dump());
  const auto files = Files(Day());
  CheckFiles(site, files);
  const json events = Databases()["events"];
  ASSERT_GE(events.size(), 1u);
  for (const json& event : events) {
    SCOPED_TRACE(event.dump());
    const std::int64_t start = event["start"];
    EXPECT_TRUE(std::any_of(files.begin(), files.end(), [&](const auto& file) {
      return file.frames.front().type == 1 && file.frames.front().seconds <= start &&
             file.frames.back().seconds >= start;
    }));
  }
  for (const auto& file : files) {
    EXPECT_TRUE(IsConsecutive(PictureNumbers({file}))) << file.name;
  }
  for (const auto& entry : fs::directory_iterator(Day())) {
    EXPECT_TRUE(entry.path().filename() == "RecordDB" || entry.file_size() > 0) << entry.path();
  }
}

// The folder of recordings, in which the process works, goes away and is made again.
TEST_F(Record, AFolderThatVanishesLeavesASummary) {
  RtspCamera camera;
  const auto result = RunUntilStopped(camera.Url(), [&] {
    EXPECT_TRUE(WaitForFrames());
    EXPECT_TRUE(test::WaitFor([&] {
      std::error_code again;
      fs::remove_all(Data() + "/recordings", again);
      return !fs::exists(Data() + "/recordings");
    }));
    EXPECT_TRUE(WaitForFrames());
  });
  EXPECT_EQ(result.status, 0) << result.errors;
  const json site = json::parse(result.output, nullptr, false)["sites"][0];
  SCOPED_TRACE(site.dump());
  EXPECT_GT(site["dropped"], 0);
  ASSERT_FALSE(site["files"].empty());
  EXPECT_TRUE(fs::exists(site["files"].back().get<std::string>()));
}

// A database that hangs whoever reads it: the end has one time for all sites, and says what to do.
TEST_F(Record, EndsInTimeWhateverTheDiskDoes) {
  RtspCamera camera({"--count", "2"});
  std::chrono::steady_clock::time_point stopped;
  const auto result = RunUntilStopped(camera.Url(0) + " " + camera.Url(1), [&] {
    EXPECT_TRUE(WaitForFrames(2));
    fs::remove(Data() + "/GapLog0");
    EXPECT_EQ(mkfifo((Data() + "/GapLog0").c_str(), 0600), 0);
    stopped = std::chrono::steady_clock::now();
  });
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(100));
  EXPECT_EQ(result.status, 1);
  EXPECT_THAT(result.errors, HasSubstr("orvanta repair --data"));
  const json sites = json::parse(result.output, nullptr, false)["sites"];
  ASSERT_EQ(sites.size(), 2u) << result.output;
  for (const json& site : sites) {
    EXPECT_GT(site["frames"], 0);
    EXPECT_EQ(site["files"].size(), 1u);
  }
}

TEST_F(Record, FinishedFilesMoveAlsoWhenTheTargetComesLate) {
  RtspCamera camera({"--pattern", "snow", "--bitrate", "6000"});
  const std::string target = folder_.File("nas");
  json sites;
  std::thread recording([&] {
    sites = Run(camera.Url() + " --seconds 8 --schedule --file-size 1 --move-to " + target);
  });
  EXPECT_TRUE(test::WaitFor([&] {  // a second file
    return fs::exists(Data() + "/recordings") && !Day().empty() &&
           std::distance(fs::directory_iterator(Day()), fs::directory_iterator()) >= 5;
  }));
  fs::create_directory(target);
  recording.join();
  SCOPED_TRACE(sites.dump());
  const std::string moved = target + "/" + fs::path(Day()).filename().string();
  const auto files = Files(moved);
  CheckFiles(sites[0], files);
  test::CheckSeams(files, files.at(0).frames.at(0).sequence);
  EXPECT_TRUE(Files(Day()).empty());
  const json databases = Databases();
  EXPECT_EQ(databases["records"].size(), files.size());
  EXPECT_EQ(databases["folders"].size(), 2u);
}

TEST_F(Record, SaysWhatIsWrong) {
  const auto wrong = RunOrvanta("record rtsp://127.0.0.1:1/x --data " + Data() + " --pre-alarm 3");
  EXPECT_EQ(wrong.status, 2);
  EXPECT_THAT(wrong.errors, HasSubstr("--event-every"));
  EXPECT_FALSE(fs::exists(Data()));
  const auto unreachable =
      RunOrvanta("record rtsp://admin:geheim@127.0.0.1:1/x --json --seconds 3 --data " + Data());
  EXPECT_EQ(unreachable.status, 1);
  EXPECT_THAT(unreachable.errors, HasSubstr("127.0.0.1:1"));
  const json site = json::parse(unreachable.output)["sites"][0];
  EXPECT_EQ(site["frames"], 0);
  ASSERT_FALSE(site["gaps"].empty());
  EXPECT_EQ(site["gaps"][0]["cause"], "camera gone");
  for (const std::string& text : {unreachable.errors, unreachable.output}) {
    EXPECT_THAT(text, Not(HasSubstr("geheim")));
  }
  std::ofstream(folder_.File("file")) << "x";
  const auto file = RunOrvanta("record rtsp://127.0.0.1:1/x --data " + folder_.File("file"));
  EXPECT_EQ(file.status, 1);
  EXPECT_THAT(file.errors, HasSubstr("not a folder"));
}

}  // namespace
