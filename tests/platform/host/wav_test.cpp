// The project's one WAV format and the outputs it is written through: the header's fields
// for each layout we write (the card's 16-bit sound, the instruments' 8-bit samples with a
// loop chunk after the data), RF64 past 4 GiB, placing blocks by machine time, and outputs
// that are not plain new files (a symbolic link, a FIFO, a device, a folder).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/host/output_file.h"
#include "platform/host/wav.h"
#include "tests/support/process_folder.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

std::uint32_t U32(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}
unsigned U16(const Bytes& b, std::size_t at) { return b[at] | b[at + 1] << 8; }
std::uint64_t U64(const Bytes& b, std::size_t at) { return U32(b, at) | std::uint64_t(U32(b, at + 4)) << 32; }
std::string Tag(const Bytes& b, std::size_t at) { return std::string(b.begin() + long(at), b.begin() + long(at) + 4); }

Bytes Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), {});
}

fs::path Folder() { return test::ProcessFolder(fs::path(MODE13_BINARY_DIR) / "platform-fixtures", "wav"); }

TEST(WavHeader, FieldsFollowFromTheFormat) {
  struct Case {
    const char* what;
    pc::WavFormat format;
    std::uint64_t dataBytes, after;
    std::uint32_t byteRate;
    unsigned blockAlign;
  };
  const Case cases[] = {
      {"Sound Blaster: 22096 Hz mono 16-bit", {22096, 1, 16}, 44192, 0, 44192, 2},
      {"Gravis: 44100 Hz stereo 16-bit", {44100, 2, 16}, 176400, 0, 176400, 4},
      {"video: 48000 Hz stereo", {48000, 2, 16}, 0, 0, 192000, 4},
      {"instrument: 8-bit mono, odd length, pad and smpl chunk after", {16574, 1, 8}, 5, 1 + 68, 16574, 1},
  };
  for (const Case& c : cases) {
    const Bytes h = pc::WavHeader(c.format, c.dataBytes, c.after);
    ASSERT_EQ(h.size(), 44u) << c.what;
    EXPECT_EQ(Tag(h, 0), "RIFF") << c.what;
    EXPECT_EQ(U32(h, 4), 36 + c.dataBytes + c.after) << c.what;
    EXPECT_EQ(Tag(h, 8), "WAVE") << c.what;
    EXPECT_EQ(Tag(h, 12), "fmt ") << c.what;
    EXPECT_EQ(U32(h, 16), 16u) << c.what;
    EXPECT_EQ(U16(h, 20), 1u) << c.what;
    EXPECT_EQ(U16(h, 22), c.format.channels) << c.what;
    EXPECT_EQ(U32(h, 24), c.format.rateHz) << c.what;
    EXPECT_EQ(U32(h, 28), c.byteRate) << c.what;
    EXPECT_EQ(U16(h, 32), c.blockAlign) << c.what;
    EXPECT_EQ(U16(h, 34), c.format.bitsPerSample) << c.what;
    EXPECT_EQ(Tag(h, 36), "data") << c.what;
    EXPECT_EQ(U32(h, 40), c.dataBytes) << c.what;
  }
}

TEST(WavHeader, OutgrowingFourGibibytesMakesRf64) {
  const pc::WavFormat stereo{44100, 2, 16};
  // The largest data a RIFF file with room for RF64 still holds: its RIFF size is 2^32 - 1.
  const std::uint64_t largest = 0xFFFFFFFFull - 72;
  struct Case {
    std::uint64_t dataBytes;
    bool rf64;
  };
  for (const Case& c : {Case{largest, false}, Case{largest + 4, true}, Case{6350000000ull, true}}) {
    const Bytes h = pc::WavHeader(stereo, c.dataBytes, 0, true);
    ASSERT_EQ(h.size(), 80u);
    // The room is a JUNK chunk of the ds64 chunk's size until the file needs it.
    EXPECT_EQ(Tag(h, 0), c.rf64 ? "RF64" : "RIFF") << c.dataBytes;
    EXPECT_EQ(Tag(h, 12), c.rf64 ? "ds64" : "JUNK") << c.dataBytes;
    EXPECT_EQ(U32(h, 16), 28u);
    EXPECT_EQ(Tag(h, 48), "fmt ");
    EXPECT_EQ(U32(h, 64), 176400u);  // the byte rate
    EXPECT_EQ(Tag(h, 72), "data");
    if (c.rf64) {
      EXPECT_EQ(U32(h, 4), 0xFFFFFFFFu);
      EXPECT_EQ(U32(h, 76), 0xFFFFFFFFu);
      EXPECT_EQ(U64(h, 20), 72 + c.dataBytes);  // the RIFF size, 64 bits
      EXPECT_EQ(U64(h, 28), c.dataBytes);       // the data size
      EXPECT_EQ(U64(h, 36), c.dataBytes / 4);   // frames
    } else {
      EXPECT_EQ(U32(h, 4), 72 + c.dataBytes);
      EXPECT_EQ(U32(h, 76), c.dataBytes);
    }
  }
  // Without the room a plain header until the sizes no longer fit, then RF64 all the same.
  EXPECT_EQ(pc::WavHeader(stereo, 0xFFFFFFFFull - 36, 0).size(), 44u);
  EXPECT_EQ(Tag(pc::WavHeader(stereo, 0xFFFFFFFFull - 35, 0), 0), "RF64");
}

// A player reads the RF64 header of a file longer than 4 GiB: a sparse file of 4.3 GB whose
// samples are all holes (nothing is written but the header and the last byte).
TEST(WavHeader, FfprobeReadsTheLengthOfAnRf64File) {
  if (std::system("command -v ffprobe >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffprobe";
  const fs::path path = Folder() / "long.wav";
  const std::uint64_t frames = 44100ull * 25000;  // about 6.9 hours of stereo
  const Bytes h = pc::WavHeader({44100, 2, 16}, frames * 4, 0, true);
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(h.data()), std::streamsize(h.size()));
  }
  fs::resize_file(path, h.size() + frames * 4);
  const std::string command = "ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path.string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  char text[64] = {};
  ASSERT_TRUE(std::fgets(text, sizeof text, pipe));
  pclose(pipe);
  EXPECT_NEAR(std::atof(text), 25000.0, 1.0);
  fs::remove(path);
}

TEST(WavWriter, WritesAHeaderAndPlacesBlocksByTime) {
  const fs::path path = Folder() / "writer.wav";
  pc::WavWriter wav;
  ASSERT_TRUE(wav.Open(path.string(), 22096, 1));
  EXPECT_FALSE(fs::exists(path));  // only once complete
  const std::int16_t a[3] = {1, 2, 3};
  pc::SoundBlock block;
  block.rateHz = 1193182.0 / 54;
  block.samples = a;
  block.frames = 3;
  block.time = 1000;
  wav.Append(block);
  block.time = 1000 + 10 * 54;  // 7 frames of gap
  wav.Append(block);
  ASSERT_TRUE(wav.Close());
  const Bytes bytes = Slurp(path);
  ASSERT_EQ(bytes.size(), 44u + 2 * 13);
  EXPECT_EQ(U32(bytes, 4), 36u + 26);
  EXPECT_EQ(U32(bytes, 24), 22096u);
  EXPECT_EQ(U32(bytes, 28), 22096u * 2);
  EXPECT_EQ(U32(bytes, 40), 26u);
  EXPECT_EQ(bytes[44 + 2 * 10], 1);  // the second block after 7 frames of silence
  EXPECT_EQ(bytes[44 + 2 * 5], 0);
  EXPECT_EQ(pc::WavRate(1193182.0 / 54), 22096u);

  // Started at an earlier machine time: silence first; a block before the start is cut.
  pc::WavWriter early;
  ASSERT_TRUE(early.Open(path.string(), 22096, 1));
  early.StartAt(1000 - 4 * 54, block.rateHz);
  block.time = 1000;
  early.Append(block);
  early.PadUntil(1000 + 10 * 54);
  ASSERT_TRUE(early.Close());
  const Bytes e = Slurp(path);
  ASSERT_EQ(e.size(), 44u + 2 * 14);
  EXPECT_EQ(e[44 + 2 * 3], 0);
  EXPECT_EQ(e[44 + 2 * 4], 1);
  EXPECT_EQ(e[44 + 2 * 6], 3);

  pc::WavWriter bad;
  EXPECT_FALSE(bad.Open("/nonexistent-folder/x.wav", 22096, 1));
  EXPECT_NE(bad.Error().find("\"/nonexistent-folder/x.wav\""), std::string::npos) << bad.Error();
}

// A new empty folder of this process's for one test.
fs::path Fresh(const char* name) {
  return test::FreshFolder(fs::path(MODE13_BINARY_DIR) / "platform-fixtures", "wav", name);
}

// The names in a folder, sorted.
std::vector<std::string> Names(const fs::path& folder) { return test::FolderNames(folder); }

std::string Written(pc::OutputFile& out, const std::string& path, const std::string& text) {
  if (!out.Open(path)) return "open failed: " + out.Error();
  std::fputs(text.c_str(), out.File());
  return out.Commit() ? "" : "commit failed: " + out.Error();
}

TEST(OutputFile, ReplacesPlainFilesWholeAndWritesIntoWhatIsNotOne) {
  const fs::path folder = Fresh("replaces");
  pc::OutputFile out;
  // A regular file is written beside its name and appears complete.
  ASSERT_EQ(Written(out, (folder / "new.txt").string(), "one"), "");
  EXPECT_EQ(Slurp(folder / "new.txt"), (Bytes{'o', 'n', 'e'}));
  ASSERT_TRUE(out.Open((folder / "new.txt").string()));
  EXPECT_EQ(out.WritePath().rfind((folder / ".new.txt.").string(), 0), 0u) << out.WritePath();
  std::fputs("two", out.File());
  out.Abandon();  // the old file stays, the part goes
  EXPECT_EQ(Slurp(folder / "new.txt"), (Bytes{'o', 'n', 'e'}));
  EXPECT_EQ(Names(folder), (std::vector<std::string>{"new.txt"}));

  // A symbolic link stays a link: the file it names is written (even one not made yet).
  fs::create_symlink("target.txt", folder / "link.txt");
  ASSERT_EQ(Written(out, (folder / "link.txt").string(), "via link"), "");
  EXPECT_TRUE(fs::is_symlink(folder / "link.txt"));
  EXPECT_EQ(Slurp(folder / "target.txt").size(), 8u);

  // A FIFO is written into, not replaced by a file.
  const fs::path fifo = folder / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Bytes read;
  std::thread reader([&] { read = Slurp(fifo); });
  EXPECT_EQ(Written(out, fifo.string(), "piped"), "");
  reader.join();
  EXPECT_EQ(read, (Bytes{'p', 'i', 'p', 'e', 'd'}));
  EXPECT_TRUE(fs::is_fifo(fifo));

  // A device: /dev/null stays the device.
  EXPECT_EQ(Written(out, "/dev/null", "gone"), "");
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST(OutputFile, ProblemsAreFoundBeforeARun) {
  const fs::path folder = Folder();
  fs::create_directories(folder / "adir");
  std::ofstream(folder / "afile") << "x";
  struct Case {
    std::string path;
    std::string problem;  // "" when it can be written
  };
  const Case cases[] = {
      {(folder / "new.wav").string(), ""},
      {(folder / "afile").string(), ""},
      {"/dev/null", ""},
      {(folder / "adir").string(), "is a folder, not a file"},
      {(folder / "missing" / "x.wav").string(), "does not exist"},
      {(folder / "afile" / "x.wav").string(), "does not exist"},
  };
  for (const Case& c : cases) {
    const std::string problem = pc::OutputProblem(c.path);
    if (c.problem.empty()) {
      EXPECT_EQ(problem, "") << c.path;
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << c.path << ": " << problem;
      EXPECT_NE(problem.find("\"" + c.path + "\""), std::string::npos) << problem;
    }
  }
  EXPECT_EQ(fs::directory_iterator(folder / "adir"), fs::directory_iterator());  // the checks left nothing
  fs::create_symlink("afile", folder / "alias");
  EXPECT_EQ(pc::SharedOutput({(folder / "afile").string(), "", (folder / "other").string()}), "");
  EXPECT_EQ(pc::SharedOutput({(folder / "afile").string(), (folder / "alias").string()}), (folder / "alias").string());
  EXPECT_EQ(pc::SharedOutput({"/dev/null", "/dev/null"}), "");
}

// Two runs writing one output at once each write a file of their own and put it in place
// whole: the last to commit wins, and neither sees the other's data.
TEST(OutputFile, TwoRunsToOneNameEachCommitAWholeFileOfTheirOwn) {
  const fs::path folder = Fresh("two-runs");
  const std::string path = (folder / "show.wav").string();
  pc::OutputFile first, second;
  ASSERT_TRUE(first.Open(path));
  ASSERT_TRUE(second.Open(path));
  EXPECT_NE(first.WritePath(), second.WritePath());
  EXPECT_EQ(pc::OutputProblem(path), "");  // the check touches neither
  std::fputs("first run, the longer one", first.File());
  std::fputs("second run", second.File());
  ASSERT_TRUE(second.Commit());
  EXPECT_EQ(Slurp(path), (Bytes{'s', 'e', 'c', 'o', 'n', 'd', ' ', 'r', 'u', 'n'}));
  ASSERT_TRUE(first.Commit());
  EXPECT_EQ(Slurp(path).size(), 25u);
  EXPECT_EQ(Names(folder), (std::vector<std::string>{"show.wav"}));
}

// A link planted where a temporary file could be named is never written through, by the
// check or by the output: its target keeps its bytes.
TEST(OutputFile, ALinkBesideTheOutputIsNeverFollowed) {
  const fs::path folder = Fresh("links");
  std::ofstream(folder / "victim") << "precious";
  fs::create_symlink("victim", folder / ".x.wav.part");
  for (int pid : {::getpid(), 1, 2, 99999})
    fs::create_symlink("victim", folder / (".x.wav." + std::to_string(pid) + "-aaaaaaaa.part"));
  EXPECT_EQ(pc::OutputProblem((folder / "x.wav").string()), "");
  pc::OutputFile out;
  EXPECT_EQ(Written(out, (folder / "x.wav").string(), "sound"), "");
  EXPECT_EQ(Slurp(folder / "victim"), (Bytes{'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'}));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / "x.wav")));
}

// What a killed run left beside a name (its process gone) goes with the next run to that
// name; what a running one is writing stays.
TEST(OutputFile, LeftoversOfKilledRunsAreRemoved) {
  const fs::path folder = Fresh("leftovers");
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  const std::string dead = ".x.mp4." + std::to_string(gone) + "-abcdefgh";
  const std::string alive = ".x.mp4." + std::to_string(::getppid()) + "-abcdefgh";
  std::ofstream(folder / (dead + ".part")) << "half a video";
  const std::string deadFolder = ".x.mp4." + std::to_string(gone) + "-AbCd12";  // as mkdtemp names it
  fs::create_directories(folder / deadFolder);
  std::ofstream(folder / deadFolder / "video0.mp4") << "a segment";
  std::ofstream(folder / (alive + ".part")) << "being written";
  std::ofstream(folder / ".x.mp4.notes") << "not ours";
  pc::OutputFile out;
  EXPECT_EQ(Written(out, (folder / "x.mp4").string(), "video"), "");
  EXPECT_EQ(Names(folder), (std::vector<std::string>{alive + ".part", ".x.mp4.notes", "x.mp4"}));
  pc::PrivateFolder own;
  ASSERT_TRUE(own.Make((folder / "x.mp4").string())) << own.Error();
  EXPECT_EQ(fs::status(own.Path()).permissions() & fs::perms::all, fs::perms::owner_all);
  const std::string made = own.Path();
  own.Remove();
  EXPECT_FALSE(fs::exists(made));
}

// Several outputs of one run are committed together, once all are complete: when one cannot
// be completed (a full disk), none is put in place.
TEST(OutputFile, OneRunsOutputsAreCommittedTogetherOrNotAtAll) {
  const fs::path folder = Fresh("together");
  pc::OutputFile trace, wav, full;
  ASSERT_TRUE(trace.Open((folder / "t.jsonl").string()));
  ASSERT_TRUE(wav.Open((folder / "s.wav").string()));
  std::fputs("{}", trace.File());
  std::fputs("RIFF", wav.File());
  std::string error;
  ASSERT_TRUE(pc::CommitTogether({&trace, &wav}, error)) << error;
  EXPECT_EQ(Names(folder), (std::vector<std::string>{"s.wav", "t.jsonl"}));

  ASSERT_TRUE(trace.Open((folder / "t2.jsonl").string()));
  ASSERT_TRUE(full.Open("/dev/full"));
  std::fputs("{}", trace.File());
  std::fputs(std::string(100000, 'x').c_str(), full.File());
  EXPECT_FALSE(pc::CommitTogether({&trace, &full}, error));
  EXPECT_NE(error.find("/dev/full"), std::string::npos) << error;
  EXPECT_EQ(Names(folder), (std::vector<std::string>{"s.wav", "t.jsonl"}));
}

}  // namespace
