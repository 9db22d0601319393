// The module compiler: the bytes it writes for a small score, the WAV instruments it reads,
// and the errors it reports (file, line, what is wrong; exit 1 and no output left).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "tools/modc/module.h"
#include "tools/modc/score.h"
#include "tools/modc/wav.h"

namespace {

namespace fs = std::filesystem;

// Two instruments the scores below can name: a looped one and a one-shot.
modc::WavSample FakeSample(const std::string& file) {
  // The values run from -60 to 57 in steps of 3, so all 40 fit a signed byte.
  if (file == "tone.wav") {
    std::vector<std::int8_t> data(40);
    for (int i = 0; i < 40; ++i) data[i] = static_cast<std::int8_t>(i * 3 - 60);
    // The loop is given in bytes with its end one past the last looped byte: 8..40 becomes word 4
    // (8 / 2) and 16 words ((40 - 8) / 2) in the module.
    return modc::ParseWav(modc::MakeWav(data, 8287, true, 8, 40), file);
  }
  // Five bytes, an odd count on purpose: a module counts sample lengths in words, so the writer
  // has to add a byte, which gives the 6 in the expected module size.
  if (file == "hit.wav") return modc::ParseWav(modc::MakeWav({0, 0, 50, -50, 7}, 16574, false, 0, 0), file);
  if (file == "oddloop.wav")
    return modc::ParseWav(modc::MakeWav(std::vector<std::int8_t>(20), 8287, true, 3, 19), file);
  // The loader knows only the instrument's name. The error tables expect "song.score:1: " before
  // this text, so the compiler has to add the score and the line that asked for it.
  throw modc::InputError(file + ": cannot open the file");
}

// "song.score" is just the name put into error messages; the score comes from `text` and the
// instruments from FakeSample, so nothing is read from disk.
modc::Module Compile(const std::string& text) { return modc::CompileScore(text, "song.score", FakeSample); }

std::vector<std::uint8_t> CompileBytes(const std::string& text) { return modc::WriteModule(Compile(text)); }

// Module words are big-endian: bytes 0x01 0xAC give 428. There is no bounds check, so `at + 1`
// must lie inside `b`.
int Word(const std::vector<std::uint8_t>& b, std::size_t at) { return (b[at] << 8) | b[at + 1]; }

// "second" is defined after "first" but comes first in the order line, so that numbering by
// definition and numbering by first use give different modules.
const char* kSmallScore = R"(
title "small"
sample 1 tone "tone.wav" volume 40 finetune -1
sample 17 hit "hit.wav"
track beat 16
  00 C-2 tone 037
  04 --- -- C20
  08 B-3 hit
end
track line 32
  00 A-1 17 ...
end
pattern first
  1: beat
  4: line+2 line
end
pattern second
  2: beat
end
order second first second
)";

TEST(ModuleCompiler, WritesTheLayoutThePlayerReads) {
  // The 1084 header bytes are the title (20), 31 sample headers of 30, the song length, one more
  // byte, 128 orders and the 4-byte mark. The size is asserted before anything else because the
  // reads below index without checks.
  const std::vector<std::uint8_t> b = CompileBytes(kSmallScore);
  // Header, two patterns (numbered by first use), then the sample data in slot order.
  ASSERT_EQ(b.size(), 1084u + 2 * 1024 + 40 + 6);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 5), "small");
  EXPECT_EQ(b[5], 0);
  // Sample 1: length 20 words, finetune -1 as 15, volume 40, loop from word 4 for 16 words.
  EXPECT_EQ(std::string(b.begin() + 20, b.begin() + 24), "tone");
  // Sample 1's header starts at 20 and its name takes 22 bytes, so the length is at 42: 40 bytes
  // are 20 words.
  EXPECT_EQ(Word(b, 42), 20);
  // Finetune is stored in four bits, two's complement: -1 & 15 is 15.
  EXPECT_EQ(b[44], 15);
  EXPECT_EQ(b[45], 40);
  EXPECT_EQ(Word(b, 46), 4);
  EXPECT_EQ(Word(b, 48), 16);
  // Sample 17: 5 bytes padded to 3 words, not looped (start 0, length 1 word).
  const std::size_t h17 = 20 + 16 * 30;
  EXPECT_EQ(Word(b, h17 + 22), 3);
  // The score gives sample 17 no volume, so this is the default, full volume.
  EXPECT_EQ(b[h17 + 25], 64);
  EXPECT_EQ(Word(b, h17 + 26), 0);
  EXPECT_EQ(Word(b, h17 + 28), 1);
  // Song length 3, orders 0 1 0, "M.K.".
  EXPECT_EQ(b[950], 3);
  EXPECT_EQ(b[952], 0);
  EXPECT_EQ(b[953], 1);
  EXPECT_EQ(b[954], 0);
  EXPECT_EQ(std::string(b.begin() + 1080, b.begin() + 1084), "M.K.");
}

TEST(ModuleCompiler, PlacesCellsWithTheirPeriodsSamplesAndEffects) {
  const std::vector<std::uint8_t> b = CompileBytes(kSmallScore);
  // A cell is 4 bytes, a row 4 cells, a pattern 64 rows. Channels count from 0 here but from 1 in
  // the score: cell(1, 32, 3) is channel 4 and gives 1084 + 1024 + 512 + 12 = 2632.
  auto cell = [&](int pattern, int row, int channel) { return 1084 + pattern * 1024 + row * 16 + channel * 4; };
  // Pattern 0 ("second"): the 16-row track repeats in channel 2 (index 1).
  for (int bar = 0; bar < 4; ++bar) {
    const std::size_t c = cell(0, 16 * bar, 1);
    // The mask drops the top four bits of the word, which hold the high part of the sample number
    // and not the period.
    EXPECT_EQ(Word(b, c) & 0x0FFF, 428) << bar;  // C-2
    EXPECT_EQ(b[c + 2], 0x10);                   // sample 1, effect 0
    EXPECT_EQ(b[c + 3], 0x37);
    // The whole byte is compared, so this also checks that the sample number stays 0 when the
    // score has "--".
    EXPECT_EQ(b[cell(0, 16 * bar + 4, 1) + 2], 0x0C);  // C20 without a note
    EXPECT_EQ(b[cell(0, 16 * bar + 4, 1) + 3], 0x20);
    EXPECT_EQ(Word(b, cell(0, 16 * bar + 8, 1)) & 0x0FFF, 113);  // B-3
  }
  // Pattern 1 ("first"), channel 4: "line+2" then "line": B-1 on row 0, A-1 on row 32; the
  // sample number 17 splits into the high bit in byte 0 and 1 in byte 2.
  const std::size_t a = cell(1, 0, 3), c = cell(1, 32, 3);
  // Two semitones above A-1 (508) is B-1 (453). The second "line" has no offset and must keep 508,
  // so a transposition may not change the track itself.
  EXPECT_EQ(Word(b, a) & 0x0FFF, 453);
  EXPECT_EQ(b[a] & 0xF0, 0x10);
  EXPECT_EQ(b[a + 2] >> 4, 1);
  EXPECT_EQ(Word(b, c) & 0x0FFF, 508);
  EXPECT_EQ(b[cell(1, 0, 1)], 0);  // channels not given stay empty
}

TEST(ModuleCompiler, ReadsSixteenBitWavsAndTheirLoops) {
  // A 16-bit mono file: the high byte of each frame is kept; the "smpl" loop end is inclusive.
  std::vector<std::uint8_t> wav = modc::MakeWav({0, 0, 0, 0}, 8000, true, 0, 4);
  modc::WavSample s = modc::ParseWav(wav, "t.wav");
  EXPECT_TRUE(s.looped);
  EXPECT_EQ(s.loopStart, 0u);
  EXPECT_EQ(s.loopEnd, 4u);
  std::vector<std::uint8_t> w16 = {'R',  'I',  'F', 'F', 0,    0,    0, 0, 'W',  'A',  'V',  'E',
                                   'f',  'm',  't', ' ', 16,   0,    0, 0, 1,    0,    1,    0,
                                   0x40, 0x1F, 0,   0,   0x80, 0x3E, 0, 0, 2,    0,    16,   0,
                                   'd',  'a',  't', 'a', 4,    0,    0, 0, 0x00, 0x7F, 0x00, 0x80};
  // The RIFF size field is left at 0 and must not matter. The format chunk says PCM, one channel,
  // 8000 Hz, 16 bits; 4 data bytes are then 2 frames.
  s = modc::ParseWav(w16, "s16.wav");
  ASSERT_EQ(s.data.size(), 2u);
  // Samples are little-endian: 00 7F is 0x7F00, high byte 127, and 00 80 is 0x8000, high byte
  // -128.
  EXPECT_EQ(s.data[0], 127);
  EXPECT_EQ(s.data[1], -128);
  EXPECT_FALSE(s.looped);
}

struct ErrorCase {
  const char* what;
  std::string score;
  std::string message;  // expected at the start of the error text
};

std::string WithHeader(const std::string& body) {
  return "sample 1 tone \"tone.wav\"\ntrack t 16\n  00 C-2 tone\nend\n" + body;
}

TEST(ModuleCompiler, ErrorsNameTheFileTheLineAndTheFault) {
  const std::vector<ErrorCase> cases = {
      {"unknown statement", "tempo 125\n", "song.score:1: unknown statement \"tempo\""},
      {"long title", "title \"abcdefghijklmnopqrstu\"\n", "song.score:1: the title has 21 characters"},
      {"sample slot", "sample 32 x \"tone.wav\"\n", "song.score:1: sample number \"32\" is not 1..31"},
      {"sample name like an effect", "sample 1 C20 \"tone.wav\"\n", "song.score:1: sample name \"C20\""},
      {"missing file", "sample 1 x \"none.wav\"\n", "song.score:1: none.wav: cannot open the file"},
      {"odd loop", "sample 1 x \"oddloop.wav\"\n", "song.score:1: oddloop.wav: loop 3..19 must start and end on even"},
      {"volume", "sample 1 x \"tone.wav\" volume 65\n", "song.score:1: volume \"65\" is not 0..64"},
      {"track rows", "track t 12\nend\n", "song.score:1: track \"t\" has \"12\" rows"},
      {"row past the end", "track t 16\n  16 C-2\nend\n", "song.score:2: row 16 is past the end of track \"t\""},
      {"rows out of order", "track t 16\n  04 C-2\n  02 C-2\nend\n", "song.score:3: row 2 comes after row 4"},
      {"note out of range", "track t 16\n  00 C-4\nend\n", "song.score:2: note \"C-4\" is outside C-1..B-3"},
      {"undeclared sample", "track t 16\n  00 C-2 5\nend\n", "song.score:2: sample 5 is not declared"},
      {"unknown word", "track t 16\n  00 C-2 snare\nend\n",
       "song.score:2: \"snare\" is neither a note nor a declared sample"},
      {"fields out of order", "track t 16\n  00 A04 C-2\nend\n", "song.score:2: unexpected \"C-2\""},
      {"pattern break", "track t 16\n  00 --- -- D64\nend\n", "song.score:2: pattern break D64 names row 64"},
      {"retrigger 0", "track t 16\n  00 C-2 -- E90\nend\n", "song.score:2: retrigger E90 has no interval"},
      {"missing end", "track t 16\n  00 C-2\n", "song.score:1: track \"t\" has no \"end\""},
      {"no order", "", "song.score:0: the score has no order line"},
  };
  for (const ErrorCase& c : cases) {
    try {
      Compile(c.score);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const modc::ScoreError& e) {
      // rfind with position 0 can match only at the start, so this is a prefix test: the rest of
      // the message may change without breaking the case.
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << c.what << ": " << e.what();
    }
  }
  // The same with a sample and a track "t" (rows 1 to 4) already defined above.
  const std::vector<ErrorCase> withTrack = {
      {"unknown track", "pattern p\n  1: u\nend\n", "song.score:6: track \"u\" is not defined above this line"},
      {"channel 5", "pattern p\n  5: t\nend\n", "song.score:6: a pattern line starts with its channel 1..4"},
      {"channel twice", "pattern p\n  1: t\n  1: t\nend\n", "song.score:7: channel 1 is given twice"},
      {"rows not fitting", "pattern p\n  1: t t t\nend\n", "song.score:6: channel 1 has 48 rows of tracks"},
      {"transposed out", "pattern p\n  1: t-13\nend\n", "song.score:6: track \"t\" row 0 transposed by -13 gives B-0"},
      {"unknown pattern", "order q\n", "song.score:5: pattern \"q\" is not defined above this line"},
      {"jump past the song", "track j 16\n  00 --- -- B05\nend\npattern p\n  1: j\nend\norder p\n",
       "song.score: position jump B5 goes past the song's 1 positions"},
  };
  // "t-13" takes C-2 down an octave to C-1 and one semitone more to B-0, just below the range. The
  // jump case expects no line number; whether B05 is too far depends on the song's length, which
  // the order line sets.
  for (const ErrorCase& c : withTrack) {
    try {
      Compile(WithHeader(c.score));
      ADD_FAILURE() << c.what << ": no error";
    } catch (const modc::ScoreError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << c.what << ": " << e.what();
    }
  }
}

TEST(ModuleCompiler, WavErrorsNameTheFile) {
  // The second case claims 9 data bytes and has 1. In the third the last 0 is the pad byte RIFF
  // puts after an odd-sized chunk, so its chunks are well formed and the missing format is the one
  // thing to report.
  const std::vector<std::pair<std::vector<std::uint8_t>, std::string>> cases = {
      {{'R', 'I', 'F', 'F'}, "x.wav: not a WAV file"},
      {{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'd', 'a', 't', 'a', 9, 0, 0, 0, 1},
       "x.wav: chunk \"data\" runs past"},
      {{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'd', 'a', 't', 'a', 1, 0, 0, 0, 1, 0},
       "x.wav: no format chunk"},
  };
  for (const auto& [bytes, message] : cases) {
    try {
      modc::ParseWav(bytes, "x.wav");
      ADD_FAILURE() << message << ": no error";
    } catch (const modc::InputError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(message, 0), 0u) << e.what();
    }
  }
}

// The program itself: exit code, message on standard error, and no module left behind.
TEST(ModuleCompilerProgram, FailsCleanlyAndWritesOnSuccess) {
  const fs::path dir = fs::temp_directory_path() / ("mode13_modc_test_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const auto hitBytes = modc::MakeWav({0, 0, 9, 9}, 16574, false, 0, 0);
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // program opens it.
  std::ofstream(dir / "hit.wav", std::ios::binary)
      .write(reinterpret_cast<const char*>(hitBytes.data()), static_cast<std::streamsize>(hitBytes.size()));
  std::ofstream(dir / "bad.score") << "sample 1 hit \"hit.wav\"\ntrack t 16\n  00 C-2 hit X99\nend\n";
  std::ofstream(dir / "good.score") << "sample 1 hit \"hit.wav\"\ntrack t 16\n  00 C-2 hit\nend\n"
                                       "pattern p\n  1: t\nend\norder p\n";
  const std::string program = std::string(MODE13_BINARY_DIR) + "/bin/mode13-modc";
  const fs::path out = dir / "out.mod";
  // Each run overwrites stderr.txt, so the message has to be read before the next run. The single
  // quotes keep a path with spaces as one argument.
  auto run = [&](const std::string& score) {
    const std::string command = "'" + program + "' '" + (dir / score).string() + "' '" + out.string() + "' 2>'" +
                                (dir / "stderr.txt").string() + "'";
    return std::system(command.c_str());
  };
  // The failing score runs first: after a good run out.mod would exist, and its absence would
  // prove nothing.
  EXPECT_NE(run("bad.score"), 0);
  std::ifstream err(dir / "stderr.txt");
  const std::string message((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
  EXPECT_NE(message.find("bad.score:3: unexpected \"X99\""), std::string::npos) << message;
  EXPECT_FALSE(fs::exists(out));
  EXPECT_FALSE(fs::exists(out.string() + ".part"));

  EXPECT_EQ(run("good.score"), 0);
  // ASSERT, because file_size throws when the file is missing.
  ASSERT_TRUE(fs::exists(out));
  // Header, one pattern and the 4 bytes of hit.wav, an even count that needs no padding.
  EXPECT_EQ(fs::file_size(out), 1084u + 1024u + 4u);
  fs::remove_all(dir);
}

}  // namespace
