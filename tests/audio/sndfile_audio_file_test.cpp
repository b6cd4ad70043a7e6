/*
 * Tests SndfileAudioFile on real files in a temporary folder. For readable files, sox encodes a
 * known tone, the file is read to its end in blocks, and the frame count, frequency and level of
 * each channel are compared with what was asked of sox. For unreadable ones, each case creates its
 * own kind of bad path, and the error text has to name both the problem and the path. The sox
 * program must be installed for the tone tests and the format mismatch test.
 */
#include "platform/linux/audio/sndfile_audio_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "signal_analysis.h"

namespace {

namespace fs = std::filesystem;
using platform::AudioFormat;
using platform::CommonFormat;
using platform::PcmBuffer;
using platform::PlatformError;
using platform::linux_backend::SndfileAudioFile;

// A folder of its own for each test, removed afterwards.
class TemporaryFolder {
 public:
  // mkdtemp creates the folder under a name not yet in use, so tests running at the same time do
  // not meet.
  TemporaryFolder() {
    std::string pattern = (fs::temp_directory_path() / "larkspire-audio-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TemporaryFolder() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

struct FileCase {
  const char* extension;
  int rate;
  int channels;
  // Lossy formats get wider tolerances, and their length is not checked against the exact second.
  bool lossy;
};

// Builds names such as wav_8000Hz_1ch; test names have to be unique and made of letters, digits
// and underscores.
std::string caseName(const testing::TestParamInfo<FileCase>& info) {
  return std::string(info.param.extension) + "_" + std::to_string(info.param.rate) + "Hz_" +
         std::to_string(info.param.channels) + "ch";
}

class AudioFiles : public testing::TestWithParam<FileCase> {
 protected:
  TemporaryFolder folder_;
};

// One second of 0.5-amplitude sine per channel: 440 Hz on the first, 880 Hz on the second,
// made with sox so that every format comes from its own encoder.
TEST_P(AudioFiles, ReadAsFloatChannelsAtTheFilesRate) {
  const FileCase& c = GetParam();
  const fs::path file = folder_.path() / (std::string("tone.") + c.extension);
  std::string command = "sox -q -n -r " + std::to_string(c.rate) + " -c " +
                        std::to_string(c.channels) + " '" + file.string() + "' synth 1 sine 440";
  if (c.channels == 2) command += " sine 880";
  command += " vol 0.5";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  const auto audio = SndfileAudioFile::open(file.string());
  const AudioFormat format = audio->processingFormat();
  EXPECT_EQ(format, (AudioFormat{CommonFormat::pcmFloat32, static_cast<double>(c.rate),
                                 static_cast<std::uint32_t>(c.channels), false}));
  if (!c.lossy) {
    // One second of sound has as many frames as the rate.
    EXPECT_EQ(audio->length(), c.rate);
  }

  std::vector<std::vector<float>> channels(c.channels);
  // Smaller than any of the files, so reading has to continue where the last call stopped. 44100
  // is not a multiple of 1000, so those files also need a read that leaves the buffer partly
  // filled.
  auto buffer = PcmBuffer::make(format, 1000);
  for (;;) {
    audio->read(*buffer);
    // The end of the file shows as a read that succeeds with no frames, not as an error.
    if (buffer->frameLength() == 0) break;
    for (int ch = 0; ch < c.channels; ++ch)
      channels[ch].insert(channels[ch].end(), buffer->floatChannelData()[ch],
                          buffer->floatChannelData()[ch] + buffer->frameLength());
  }
  // For MP3 the length is libsndfile's estimate from the headers.
  if (c.lossy) {
    EXPECT_NEAR(static_cast<double>(channels[0].size()), static_cast<double>(audio->length()),
                0.01 * static_cast<double>(audio->length()));
  } else {
    EXPECT_EQ(static_cast<std::int64_t>(channels[0].size()), audio->length());
  }
  // Lossy encoders add a little delay and padding at the ends.
  const std::size_t from = channels[0].size() / 10, to = channels[0].size() * 9 / 10;
  for (int ch = 0; ch < c.channels; ++ch) {
    // Channel 0 gives 440 and channel 1 gives 880, so swapped channels fail.
    const double expected = 440.0 * (ch + 1);
    EXPECT_NEAR(audio_test::frequency(channels[ch], from, to, c.rate), expected,
                c.lossy ? expected * 0.01 : 0.5)
        << "channel " << ch;
    // The RMS of a sine is its amplitude divided by the square root of two, here about 0.354.
    EXPECT_NEAR(audio_test::rms(channels[ch], from, to), 0.5 / std::sqrt(2.0),
                c.lossy ? 0.03 : 0.002)
        << "channel " << ch;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, AudioFiles,
    testing::Values(FileCase{"wav", 8000, 1, false}, FileCase{"wav", 48000, 2, false},
                    FileCase{"flac", 16000, 1, false}, FileCase{"flac", 44100, 2, false},
                    FileCase{"ogg", 22050, 1, true}, FileCase{"ogg", 48000, 2, true},
                    FileCase{"mp3", 8000, 1, true}, FileCase{"mp3", 44100, 2, true}),
    caseName);

struct BadFileCase {
  const char* name;
  // Creates the bad file inside the given folder, if there is anything to create, and returns the
  // path to open.
  std::function<fs::path(const fs::path& folder)> make;
  // A part of the message that has to appear; the rest of the wording is left free.
  const char* says;
};

class UnreadableFiles : public testing::TestWithParam<BadFileCase> {
 protected:
  // Each test gets a new fixture and with it an empty folder, so the cases cannot see each other's
  // files.
  TemporaryFolder folder_;
};

TEST_P(UnreadableFiles, ErrorTellsTheUserWhatIsWrong) {
  const fs::path path = GetParam().make(folder_.path());
  try {
    SndfileAudioFile::open(path.string());
    FAIL() << "opened " << path;
  } catch (const PlatformError& error) {
    const std::string message = error.localizedDescription();
    EXPECT_NE(message.find(GetParam().says), std::string::npos) << message;
    EXPECT_NE(message.find(path.string()), std::string::npos) << message;
  }
}

fs::path writeFile(const fs::path& path, const std::string& contents) {
  // The temporary stream closes at the end of this statement, so the contents are written out
  // before the path is returned.
  std::ofstream(path) << contents;
  return path;
}

// A 16-bit mono WAV file whose header claims the given sample rate, with a second of silence
// at 8 kHz worth of samples.
fs::path wavClaimingRate(const fs::path& path, std::uint32_t rate) {
  const std::uint32_t dataBytes = 16000;
  std::string header;
  auto put32 = [&header](std::uint32_t v) {
    // WAV numbers are stored with the lowest byte first: 16000, which is 0x3E80, becomes 80 3E 00
    // 00.
    for (int i = 0; i < 4; ++i) header.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  auto put16 = [&header](std::uint16_t v) {
    header.push_back(static_cast<char>(v & 0xff));
    header.push_back(static_cast<char>(v >> 8));
  };
  header += "RIFF";
  // The RIFF size leaves out the first 8 bytes of the file: 44 bytes of header and 16000 of data
  // give 16036.
  put32(36 + dataBytes);
  header += "WAVEfmt ";
  put32(16);
  put16(1);  // PCM
  put16(1);  // mono
  put32(rate);
  // Bytes per second, at two bytes for each mono 16-bit frame. It follows the claimed rate, so the
  // header agrees with itself and only the rate is left to object to.
  put32(rate * 2);
  put16(2);
  put16(16);
  header += "data";
  put32(dataBytes);
  return writeFile(path, header + std::string(dataBytes, '\0'));
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnreadableFiles,
    testing::Values(
        BadFileCase{"Missing", [](const fs::path& f) { return f / "missing.wav"; },
                    "doesn't exist"},
        BadFileCase{"InMissingFolder", [](const fs::path& f) { return f / "nowhere" / "a.wav"; },
                    "doesn't exist"},
        BadFileCase{"Folder",
                    [](const fs::path& f) {
                      // The name ends in .wav, so the path alone does not show that it is a
                      // folder.
                      fs::create_directory(f / "sounds.wav");
                      return f / "sounds.wav";
                    },
                    "is a folder"},
        BadFileCase{"ImplausibleSampleRate",
                    [](const fs::path& f) { return wavClaimingRate(f / "one-hertz.wav", 1); },
                    "sample rate of 1 Hz is too low"},
        BadFileCase{"Text",
                    [](const fs::path& f) {
                      return writeFile(f / "notes.wav", "not a sound, just words\n");
                    },
                    "isn't an audio file"},
        BadFileCase{"Empty", [](const fs::path& f) { return writeFile(f / "empty.wav", ""); },
                    "is empty"},
        BadFileCase{"Fifo",
                    [](const fs::path& f) {
                      ::mkfifo((f / "pipe").c_str(), 0600);
                      // Nobody writes to this pipe, and an ordinary blocking open for reading
                      // would wait for a writer. The kind of file has to be recognised without
                      // such a wait, or the test hangs.
                      return f / "pipe";
                    },
                    "isn't a file"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(AudioFile, ReadingIntoABufferOfAnotherFormatFails) {
  TemporaryFolder folder;
  const fs::path file = folder.path() / "stereo.wav";
  ASSERT_EQ(
      std::system(("sox -q -n -r 16000 -c 2 '" + file.string() + "' synth 0.1 sine 440").c_str()),
      0);
  const auto audio = SndfileAudioFile::open(file.string());
  // Sample type, rate and layout match what the file is read as; only the channel count differs,
  // and that alone has to make the read fail.
  auto mono = PcmBuffer::make(AudioFormat{CommonFormat::pcmFloat32, 16000, 1, false}, 100);
  EXPECT_THROW(audio->read(*mono), PlatformError);
}

}  // namespace
