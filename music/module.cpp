// The module loader: a four-channel MOD file into the song model.
//
// Made safe where a file could reach past the model's fixed sizes (each case is pinned by
// tests/music/module_test.cpp):
// - an order byte above 99 names a pattern the model cannot hold: the module is refused;
// - a song length above 128 is taken as 128, the size of the order table;
// - a sample longer than 65528 bytes keeps its first 65528 bytes (the rest is skipped in
//   the file, so the samples after it are read from their own place);
// - length and loop words are doubled without 16-bit overflow, and a loop that ends past
//   the sample's data is cut at its end (a loop that starts past it is no loop).
#include "music/module.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "music/gus_driver.h"
#include "music/player.h"
#include "platform/pc.h"

// Reads a four-channel module file into the global song model. The sample headers come first, then
// the order table, whose largest entry fixes the number of patterns and so where the sample data
// starts. Patterns go to the heap and are rewritten in place at the end; sample data goes to the
// heap or to the sound card, so DeviceKind must be settled before a load. LoadModule wraps the
// work in LoadModuleFile, where a refusal passes through Refuse, which keeps the message and
// closes the file. ModuleReady turns true only after the last step, so a refused load can leave
// the model partly filled but not ready.
char SongTitle[20];
std::uint16_t SampleCount = 31;
SampleInfo Samples[31];
std::uint8_t SongLength = 0;
std::uint8_t OrderTable[128];
std::uint16_t PatternCount = 0;
// A load fills the first PatternCount entries, each with its own heap block of kPatternBytes.
PatternCell* Patterns[kMaxPatterns];

// Set by LoadModule, cleared when a load or a device change leaves the model unusable.
bool ModuleReady = false;

// clang-format off
const std::uint16_t PeriodTable[kPeriodTableSize] = {
    // finetune 0: octaves 1, 2 and 3, C to B
     856,  808,  762,  720,  678,  640,  604,  570,  538,  508,  480,  453,
     428,  404,  381,  360,  339,  320,  302,  285,  269,  254,  240,  226,
     214,  202,  190,  180,  170,  160,  151,  143,  135,  127,  120,  113,
    // finetune +1: octaves 1, 2 and 3, C to B
     850,  802,  757,  715,  674,  637,  601,  567,  535,  505,  477,  450,
     425,  401,  379,  357,  337,  318,  300,  284,  268,  253,  239,  225,
     213,  201,  189,  179,  169,  159,  150,  142,  134,  126,  119,  113,
    // finetune +2: octaves 1, 2 and 3, C to B
     844,  796,  752,  709,  670,  632,  597,  563,  532,  502,  474,  447,
     422,  398,  376,  355,  335,  316,  298,  282,  266,  251,  237,  224,
     211,  199,  188,  177,  167,  158,  149,  141,  133,  125,  118,  112,
    // finetune +3: octaves 1, 2 and 3, C to B
     838,  791,  746,  704,  665,  628,  592,  559,  528,  498,  470,  444,
     419,  395,  373,  352,  332,  314,  296,  280,  264,  249,  235,  222,
     209,  198,  187,  176,  166,  157,  148,  140,  132,  125,  118,  111,
    // finetune +4: octaves 1, 2 and 3, C to B
     832,  785,  741,  699,  660,  623,  588,  555,  524,  495,  467,  441,
     416,  392,  370,  350,  330,  312,  294,  278,  262,  247,  233,  220,
     208,  196,  185,  175,  165,  156,  147,  139,  131,  124,  117,  110,
    // finetune +5: octaves 1, 2 and 3, C to B
     826,  779,  736,  694,  655,  619,  584,  551,  520,  491,  463,  437,
     413,  390,  368,  347,  328,  309,  292,  276,  260,  245,  232,  219,
     206,  195,  184,  174,  164,  155,  146,  138,  130,  123,  116,  109,
    // finetune +6: octaves 1, 2 and 3, C to B
     820,  774,  730,  689,  651,  614,  580,  547,  516,  487,  460,  434,
     410,  387,  365,  345,  325,  307,  290,  274,  258,  244,  230,  217,
     205,  193,  183,  172,  163,  154,  145,  137,  129,  122,  115,  109,
    // finetune +7: octaves 1, 2 and 3, C to B
     814,  768,  725,  684,  646,  610,  575,  543,  513,  484,  457,  431,
     407,  384,  363,  342,  323,  305,  288,  272,  256,  242,  228,  216,
     204,  192,  181,  171,  161,  152,  144,  136,  128,  121,  114,  108,
    // finetune -8: octaves 1, 2 and 3, C to B
     907,  856,  808,  762,  720,  678,  640,  604,  570,  538,  508,  480,
     453,  428,  404,  381,  360,  339,  320,  302,  285,  269,  254,  240,
     226,  214,  202,  190,  180,  170,  160,  151,  143,  135,  127,  120,
    // finetune -7: octaves 1, 2 and 3, C to B
     900,  850,  802,  757,  715,  675,  636,  601,  567,  535,  505,  477,
     450,  425,  401,  379,  357,  337,  318,  300,  284,  268,  253,  238,
     225,  212,  200,  189,  179,  169,  159,  150,  142,  134,  126,  119,
    // finetune -6: octaves 1, 2 and 3, C to B
     894,  844,  796,  752,  709,  670,  632,  597,  563,  532,  502,  474,
     447,  422,  398,  376,  355,  335,  316,  298,  282,  266,  251,  237,
     223,  211,  199,  188,  177,  167,  158,  149,  141,  133,  125,  118,
    // finetune -5: octaves 1, 2 and 3, C to B
     887,  838,  791,  746,  704,  665,  628,  592,  559,  528,  498,  470,
     444,  419,  395,  373,  352,  332,  314,  296,  280,  264,  249,  235,
     222,  209,  198,  187,  176,  166,  157,  148,  140,  132,  125,  118,
    // finetune -4: octaves 1, 2 and 3, C to B
     881,  832,  785,  741,  699,  660,  623,  588,  555,  524,  494,  467,
     441,  416,  392,  370,  350,  330,  312,  294,  278,  262,  247,  233,
     220,  208,  196,  185,  175,  165,  156,  147,  139,  131,  123,  117,
    // finetune -3: octaves 1, 2 and 3, C to B
     875,  826,  779,  736,  694,  655,  619,  584,  551,  520,  491,  463,
     437,  413,  390,  368,  347,  328,  309,  292,  276,  260,  245,  232,
     219,  206,  195,  184,  174,  164,  155,  146,  138,  130,  123,  116,
    // finetune -2: octaves 1, 2 and 3, C to B
     868,  820,  774,  730,  689,  651,  614,  580,  547,  516,  487,  460,
     434,  410,  387,  365,  345,  325,  307,  290,  274,  258,  244,  230,
     217,  205,  193,  183,  172,  163,  154,  145,  137,  129,  122,  115,
    // finetune -1: octaves 1, 2 and 3, C to B
     862,  814,  768,  725,  684,  646,  610,  575,  543,  513,  484,  457,
     431,  407,  384,  363,  342,  323,  305,  288,  272,  256,  242,  228,
     216,  203,  192,  181,  171,  161,  152,  144,  136,  128,  121,  114,
};
// clang-format on

namespace {

// Holds the last refusal's text, cut to fit if it is longer, until the next load clears it.
char g_error[160] = "";

// Returns 0 so that a caller can refuse in a single return statement. The file is closed here, so
// a caller must not touch it afterwards; null is for the case where none was opened. The attribute
// lets the compiler check the arguments against the format.
[[gnu::format(printf, 2, 3)]] std::uint16_t Refuse(pc::File* file, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::vsnprintf(g_error, sizeof g_error, format, args);
  va_end(args);
  if (file) pc::FileClose(file);
  return 0;
}

// High byte first, as the file stores its words: 12h, 34h gives 1234h. The 32-bit result leaves
// room for doubling, up to 131070.
std::uint32_t Word(const std::uint8_t* p) { return std::uint32_t(p[0]) << 8 | p[1]; }

// Takes one 30-byte header. The sample length is in words in both layouts, while the loop fields
// are in words only when loopInWords is set and in bytes otherwise.
void DecodeSampleHeader(const std::uint8_t* h, bool loopInWords, SampleInfo& s) {
  const std::uint32_t unit = loopInWords ? 2 : 1;
  std::uint32_t length = 2 * Word(h + 22);
  std::uint32_t loopStart = unit * Word(h + 26);
  std::uint32_t loopLength = unit * Word(h + 28);
  // Cut the length before looking at the loop, so that the loop is checked against the bytes
  // really kept and all three values fit 16 bits.
  if (length > kMaxSampleBytes) length = kMaxSampleBytes;
  // An empty sample lands here too, since 0 >= 0, and so can never be looped. Below, a length of
  // 1000 with a loop of 400 from 800 has the loop cut to 200.
  if (loopStart >= length) {
    loopStart = 0;
    loopLength = 0;
  } else if (loopStart + loopLength > length) {
    loopLength = length - loopStart;
  }
  s.Length = static_cast<std::uint16_t>(length);
  s.LoopStart = static_cast<std::uint16_t>(loopStart);
  s.LoopLength = static_cast<std::uint16_t>(loopLength);
  // The nibble stays unsigned, 0 to 15, with 8 to 15 standing for -8 to -1, to match the row order
  // of PeriodTable.
  s.Finetune = h[24] & 0x0F;
  s.Volume = h[25] > 64 ? 64 : h[25];
  // Module files mark an unlooped sample with a loop of one word, which is 2 bytes here, so a real
  // loop needs at least 3.
  s.Looped = s.LoopLength >= 3;
  // These depend on the device and are filled in when the sample data is loaded.
  s.PlayEnd = 0;
  s.Data = nullptr;
  s.CardStart = s.CardLoopStart = s.CardEnd = 0;
}

// Works in place, four file bytes to one cell, so it must run exactly once on a pattern: a second
// pass would take converted cells for file bytes. Bytes 11h ACh 2Ch 10h become sample 18, note 13
// (period 428), effect 0Ch, parameter 10h.
void ConvertPattern(PatternCell* cells) {
  auto* bytes = reinterpret_cast<std::uint8_t*>(cells);
  for (std::uint32_t i = 0; i < kPatternBytes; i += 4) {
    // The cell lies over these same four bytes, so all of them are copied out before the first
    // field is written.
    const std::uint8_t b0 = bytes[i], b1 = bytes[i + 1], b2 = bytes[i + 2], b3 = bytes[i + 3];
    PatternCell& cell = cells[i / 4];
    // The sample number is split: bit 4 of the first byte is worth 16 and the high half of the
    // third gives the rest, 31 at most.
    cell.Sample = static_cast<std::uint8_t>(16 * ((b0 >> 4) & 1) + (b2 >> 4));
    cell.Note = NoteOfPeriod(static_cast<std::uint16_t>(256 * (b0 & 0x0F) + b1));
    cell.Effect = b2 & 0x0F;
    cell.Param = b3;
  }
}

}  // namespace

// Gives notes 1 to 36, or 0 for no note. The first entry not above the period wins, so a period
// between two entries takes the higher note: 430 gives 13, the note of 428. Anything above 856
// gives 1, and anything below 113 gives 0.
std::uint8_t NoteOfPeriod(std::uint16_t period) {
  if (period == 0) return 0;
  for (int e = 0; e < 36; ++e)
    if (period >= PeriodTable[e]) return static_cast<std::uint8_t>(e + 1);
  return 0;
}

// Points at the shared buffer, so the text changes with the next load; it is empty after a
// successful one.
const char* LoadModuleError() { return g_error; }

// Only forgets the pattern and sample pointers; no heap block is freed here.
void ResetSongModel() {
  ModuleReady = false;
  std::memset(SongTitle, 0, sizeof SongTitle);
  SampleCount = 31;
  for (SampleInfo& s : Samples) s = SampleInfo{};
  SongLength = 0;
  std::memset(OrderTable, 0, sizeof OrderTable);
  PatternCount = 0;
  for (PatternCell*& p : Patterns) p = nullptr;
}

namespace {
std::uint16_t LoadModuleFile(const char* fileName);
}

// A refusal is reported to whoever records the run (the show goes on without its music, as it
// always did, and a recording can then say why).
std::uint16_t LoadModule(const char* fileName) {
  const std::uint16_t loaded = LoadModuleFile(fileName);
  if (!loaded) pc::Trace("module-refused", fileName);
  return loaded;
}

namespace {

std::uint16_t LoadModuleFile(const char* fileName) {
  // Cleared first, so that every early return below leaves the model marked unusable.
  ModuleReady = false;
  g_error[0] = '\0';
  pc::File* file = pc::FileTryOpen(fileName);
  if (!file) return Refuse(nullptr, "cannot open the file: %s", pc::FileOpenError());

  std::uint8_t mark[4];
  // The mark sits behind 20 title bytes, 31 headers of 30, 2 length bytes and 128 orders: 20 + 930
  // + 2 + 128 = 1080. It is read ahead of the rest because it decides how many headers there are.
  pc::FileSeek(file, 1080);
  pc::FileRead(file, mark, 4);
  auto is = [&mark](const char* m) { return std::memcmp(mark, m, 4) == 0; };
  if (is("6CHN") || is("8CHN") || is("FLT8"))
    return Refuse(file, "%s %.4s module has more than four channels", mark[0] == '8' || mark[0] == 'F' ? "an" : "a",
                  reinterpret_cast<const char*>(mark));
  const bool wide = is("M.K.") || is("FLT4");
  // Any other mark means the 15-sample layout, which has none; the four bytes just read are then
  // part of the data after its shorter header.
  SampleCount = wide ? 31 : 15;

  pc::FileSeek(file, 0);
  pc::FileRead(file, SongTitle, 20);
  std::uint32_t fileLength[31];  // bytes of each sample's data in the file
  for (int i = 0; i < SampleCount; ++i) {
    std::uint8_t header[30];
    pc::FileRead(file, header, 30);
    DecodeSampleHeader(header, wide, Samples[i]);
    // The full length in the file, not the cut one: a length word of 40000 gives 80000 here while
    // the sample keeps 65528.
    fileLength[i] = 2 * Word(header + 22);
  }
  // The second byte is read only to keep the file position in step.
  std::uint8_t lengthAndRestart[2];
  pc::FileRead(file, lengthAndRestart, 2);
  if (lengthAndRestart[0] == 0) return Refuse(file, "the song length is 0");
  SongLength = lengthAndRestart[0] > 128 ? 128 : lengthAndRestart[0];
  pc::FileRead(file, OrderTable, 128);
  // Steps over the mark, so that the next read starts at the first pattern.
  if (wide) pc::FileRead(file, mark, 4);

  // All 128 entries count, even those past SongLength, because the file also stores patterns named
  // only there and the sample data follows the last of them.
  std::uint8_t largest = 0;
  for (std::uint8_t order : OrderTable)
    if (order > largest) largest = order;
  if (largest >= kMaxPatterns)
    return Refuse(file, "the order list names pattern %u (at most 100 patterns, 0 to 99)", unsigned(largest));
  PatternCount = static_cast<std::uint16_t>(largest + 1);

  for (int p = 0; p < PatternCount; ++p) {
    if (pc::HeapMaxAvail() < kPatternBytes) return Refuse(file, "not enough memory for pattern %d", p);
    Patterns[p] = static_cast<PatternCell*>(pc::HeapAlloc(kPatternBytes));
    pc::FileRead(file, Patterns[p], kPatternBytes);
  }

  // 1084 is the header with its mark, 600 the short one: 20 + 15 * 30 + 2 + 128.
  std::uint32_t offset = (wide ? 1084u : 600u) + PatternCount * kPatternBytes;
  switch (DeviceKind) {
    case kDeviceSoundBlaster:
    case kDevicePortDac:
      for (int i = 0; i < SampleCount; ++i) {
        SampleInfo& s = Samples[i];
        if (pc::HeapMaxAvail() < s.Length)
          return Refuse(file, "not enough memory for sample %d (%u bytes)", i + 1, unsigned(s.Length));
        if (s.Length > 0) {
          auto* data = static_cast<std::int8_t*>(pc::HeapAlloc(s.Length));
          pc::FileSeek(file, offset);
          pc::FileRead(file, data, s.Length);
          s.Data = data;
        }
        // One past the last byte to play: a loop of 400 from 100 gives 500. An empty sample gets
        // 1, not 0. The sum cannot overflow, as the loop was cut to the sample's length.
        s.PlayEnd = s.Looped ? static_cast<std::uint16_t>(s.LoopStart + s.LoopLength) : (s.Length ? s.Length : 1);
        offset += fileLength[i];  // a longer sample's tail is skipped
      }
      break;
    // Every kind other than the two above comes here. GusLoadSamples leaves the file open on
    // failure, and Refuse closes it.
    default: {  // the Gravis Ultrasound: into the card's memory
      const char* why = "";
      if (GusLoadSamples(file, offset, fileLength, &why) != 1) return Refuse(file, "%s", why);
      break;
    }
  }
  pc::FileClose(file);

  // Conversion waits until nothing can be refused any more, and ModuleReady is set only once every
  // pattern holds cells.
  for (int p = 0; p < PatternCount; ++p) ConvertPattern(Patterns[p]);
  ModuleReady = true;
  return 1;
}

}  // namespace
