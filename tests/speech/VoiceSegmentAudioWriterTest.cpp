/*
 * Checks the files that hold a session's spoken segments: their names, minimum length, sample
 * format, permissions and deletion. The first append after a finish opens a new file and later
 * ones add to it; finishSegment closes it and returns its path if it is long enough. Files not
 * deleted one by one go when the session ends or the next one starts. The writer creates its
 * folder itself inside each test's temporary one.
 */
#include "VoiceSegmentAudioWriter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "AudioFixtures.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

namespace fs = std::filesystem;

const AudioFormat kMono16k{16000, 1};

class VoiceSegmentAudioWriterTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  fs::path folder = dir / "VoiceSegments";
  VoiceSegmentAudioWriter writer{folder};
};

TEST_F(VoiceSegmentAudioWriterTest, NamesFilesBySessionAndIndexInAPrivateFolder) {
  const std::regex name("stt_[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}_([0-9]+)\\.wav");
  std::vector<std::string> names;
  for (int segment = 0; segment < 2; ++segment) {
    writer.append(test::toneBuffer(kMono16k, 1600));
    const auto file = writer.finishSegment();
    ASSERT_TRUE(file);
    names.push_back(file->filename().string());
  }
  const std::string firstSession = writer.sessionID();
  writer.startSession();
  writer.append(test::toneBuffer(kMono16k, 1600));
  names.push_back(writer.finishSegment()->filename().string());

  std::smatch match;
  for (std::size_t i = 0; i < names.size(); ++i) {
    ASSERT_TRUE(std::regex_match(names[i], match, name)) << names[i];
    // The index counts up within a session and starts again with the next: 0 and 1, then 0 for the
    // third name.
    EXPECT_EQ(match[1], i == 1 ? "1" : "0");
  }
  EXPECT_EQ(names[0], "stt_" + firstSession + "_0.wav");
  EXPECT_EQ(names[2], "stt_" + writer.sessionID() + "_0.wav");
  EXPECT_NE(firstSession, writer.sessionID());

  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  // The mask drops the file type bits and keeps the permissions: only the owner may enter the
  // folder or read a file.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((folder / names[2]).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(VoiceSegmentAudioWriterTest, SegmentsShorterThan1600FramesStayUntilTheSessionEnds) {
  writer.append(test::toneBuffer(kMono16k, 1000));
  // 1000 + 599 = 1599 frames, one short of the limit. The file is not handed out, yet it has used
  // up index 0, so the next segment is number 1.
  writer.append(test::toneBuffer(kMono16k, 599));
  EXPECT_FALSE(writer.finishSegment());
  const fs::path shortFile = folder / ("stt_" + writer.sessionID() + "_0.wav");
  EXPECT_TRUE(fs::exists(shortFile));

  writer.append(test::toneBuffer(kMono16k, 1600));
  const auto longFile = writer.finishSegment();
  ASSERT_TRUE(longFile);
  EXPECT_EQ(longFile->filename().string(), "stt_" + writer.sessionID() + "_1.wav");

  // A finish with no file open hands out nothing and keeps the numbering.
  EXPECT_FALSE(writer.finishSegment());
  writer.append(test::toneBuffer(kMono16k, 10));
  EXPECT_TRUE(fs::exists(folder / ("stt_" + writer.sessionID() + "_2.wav")));

  writer.endSession();
  EXPECT_FALSE(fs::exists(shortFile));
  EXPECT_FALSE(fs::exists(*longFile));
  EXPECT_TRUE(fs::is_empty(folder));
  writer.endSession();  // nothing left: nothing fails
}

TEST_F(VoiceSegmentAudioWriterTest, TheNextSessionDeletesWhatTheLastOneLeft) {
  writer.append(test::toneBuffer(kMono16k, 1599));
  EXPECT_FALSE(writer.finishSegment());
  writer.append(test::toneBuffer(kMono16k, 2000));  // still open
  ASSERT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
  writer.startSession();
  EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(VoiceSegmentAudioWriterTest, DeleteSegmentRemovesListedAndUnlistedFiles) {
  writer.append(test::toneBuffer(kMono16k, 1600));
  const auto file = writer.finishSegment();
  ASSERT_TRUE(file);
  writer.deleteSegment(*file);
  EXPECT_FALSE(fs::exists(*file));

  const fs::path stray = folder / "stray.wav";
  // The writer never made this file, so deletion must go by the path given and not only by the
  // writer's own list.
  std::ofstream(stray) << "x";
  writer.deleteSegment(stray);
  EXPECT_FALSE(fs::exists(stray));
  writer.deleteSegment(stray);  // already gone: ignored
}

TEST_F(VoiceSegmentAudioWriterTest, WritesSixteenKilohertzIntegersWhateverTheMicrophoneRate) {
  // The last argument grows by 4096 frames per buffer, so the six buffers follow each other as one
  // recording.
  for (int i = 0; i < 6; ++i) writer.append(test::toneBuffer(AudioFormat{48000, 2}, 4096, 440, i * 4096));
  const auto file = writer.finishSegment();
  ASSERT_TRUE(file);
  const auto sound = test::readSound(*file);
  EXPECT_EQ(sound.info.samplerate, 16000);
  EXPECT_EQ(sound.info.channels, 1);
  EXPECT_EQ(sound.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  // 6 × 4096 frames at 48 kHz are 8192 at 16 kHz, less the resampler's delay.
  EXPECT_LE(sound.info.frames, 8192);
  // The allowance for the delay is 1600 frames, 0.1 s at 16 kHz.
  EXPECT_GT(sound.info.frames, 8192 - 1600);
  float peak = 0;
  for (float s : sound.samples) peak = std::max(peak, std::abs(s));
  EXPECT_NEAR(peak, 0.5f, 0.02f);
}

TEST_F(VoiceSegmentAudioWriterTest, AFolderOpenToOthersIsNotWrittenInto) {
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  // 2000 frames would be long enough, so the missing file below comes from the folder's
  // permissions. The append reports nothing; the refusal shows only in the empty result.
  writer.append(test::toneBuffer(kMono16k, 2000));
  EXPECT_FALSE(writer.finishSegment());
  EXPECT_TRUE(fs::is_empty(folder));
}

}  // namespace
}  // namespace mivela
