// Our row timeline beside libxmp's and libopenmpt's: fixture modules for each effect that
// moves through the song (speed, tempo, Bxx, Dxy, E6y, EEy, with notes and sample changes),
// and the collection of real modules in shared/oracle/mods. The peers are test-only oracles.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "tests/music/music_fixture.h"
#include "tests/music/peer_timeline.h"

namespace {

using test::ModWriter;
using test::Timeline;

// The first row where two timelines part (or the shorter one's length).
std::size_t FirstDifference(const Timeline& a, const Timeline& b, bool compareTicks) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i].order != b[i].order || a[i].row != b[i].row) return i;
    if (compareTicks && a[i].ticks >= 0 && b[i].ticks >= 0 && a[i].ticks != b[i].ticks) return i;
  }
  return n;
}

std::string Around(const Timeline& t, std::size_t i) {
  std::string s;
  for (std::size_t k = i > 2 ? i - 2 : 0; k < std::min(t.size(), i + 3); ++k) s += test::Describe(t[k]) + " ";
  return s;
}

// libopenmpt takes a module with only NoiseTracker's effects for a NoiseTracker song and
// sends every Dxy to row 0; where it does, libxmp alone is the reference.
void ExpectSameTimeline(const std::string& path, const std::string& what, bool openmptGuessesNoiseTracker = false) {
  const Timeline xmp = test::XmpTimeline(path);
  const Timeline mpt = test::OpenmptTimeline(path);
  ASSERT_FALSE(xmp.empty()) << what << ": libxmp played nothing";
  std::string error;
  const Timeline ours = test::OurTimeline(path, xmp.size(), &error);
  ASSERT_EQ(ours.size(), xmp.size()) << what << " " << error;
  const std::size_t dx = FirstDifference(ours, xmp, true);
  EXPECT_EQ(dx, xmp.size()) << what << " vs libxmp, row " << dx << ": ours " << Around(ours, dx) << " libxmp "
                            << Around(xmp, dx);
  if (openmptGuessesNoiseTracker) return;
  const std::size_t dm = FirstDifference(ours, mpt, true);
  EXPECT_EQ(dm, std::min(ours.size(), mpt.size()))
      << what << " vs libopenmpt, row " << dm << ": ours " << Around(ours, dm) << " libopenmpt " << Around(mpt, dm);
}

// Sample 1 a looped square wave, sample 2 an unlooped one: notes and sample changes run
// through every fixture without moving the timeline.
ModWriter Fixture() {
  ModWriter w;
  w.samples[0].data = test::Square(512);
  w.samples[0].loopStart = 0;
  w.samples[0].loopLength = 256;
  w.samples[1].data = test::Square(256, 16);
  w.samples[1].volume = 40;
  return w;
}

void Notes(ModWriter& w, int pattern) {
  for (int row = 0; row < 64; row += 3)
    w.Cell(pattern, row, 3, row % 2 ? test::kC2 : test::kD2, std::uint8_t(1 + row % 2));
}

TEST(PeerTimeline, Speed) {
  // Row 0: F03; row 16: F08; row 40: F01 (one tick a row); row 41: F1F.
  ModWriter w = Fixture();
  w.orders = {0, 0};
  w.Cell(0, 0, 0, 0, 0, 0xF, 0x03);
  w.Cell(0, 16, 1, 0, 0, 0xF, 0x08);
  w.Cell(0, 40, 2, 0, 0, 0xF, 0x01);
  w.Cell(0, 41, 2, 0, 0, 0xF, 0x1F);
  w.Cell(0, 42, 0, 0, 0, 0xF, 0x06);
  Notes(w, 0);
  ExpectSameTimeline(w.WriteTo("peer-speed") + "/test.mod", "speed");
}

TEST(PeerTimeline, TempoCountsInTicks) {
  // Row 0: F80 (tempo 128); row 8: F20 (32, the slowest); row 9: FFF; row 10: F7D (125).
  // Tempo changes the length of a tick, not the count of ticks.
  ModWriter w = Fixture();
  w.Cell(0, 0, 0, 0, 0, 0xF, 0x80);
  w.Cell(0, 8, 0, 0, 0, 0xF, 0x20);
  w.Cell(0, 9, 1, 0, 0, 0xF, 0xFF);
  w.Cell(0, 10, 1, 0, 0, 0xF, 0x7D);
  w.Cell(0, 12, 2, 0, 0, 0xF, 0x04);
  Notes(w, 0);
  ExpectSameTimeline(w.WriteTo("peer-tempo") + "/test.mod", "tempo");
}

TEST(PeerTimeline, PositionJumpsAndBreaks) {
  // Orders 0 1 2 3: pattern 0 breaks at row 10 to row 5 of position 1 (D05); pattern 1
  // jumps at row 20 to position 3 (B03); pattern 3 breaks to row 32 (D32) of the next
  // position, which wraps to position 0... where position 2 is jumped over on the way back
  // by B02 with D10 in a later channel (row 16 of position 2).
  ModWriter w = Fixture();
  w.orders = {0, 1, 2, 3};
  w.Cell(0, 10, 0, 0, 0, 0xD, 0x05);
  w.Cell(1, 20, 1, 0, 0, 0xB, 0x03);
  w.Cell(3, 8, 2, 0, 0, 0xB, 0x02);
  w.Cell(3, 8, 3, 0, 0, 0xD, 0x10);
  w.Cell(2, 30, 0, 0, 0, 0xD, 0x32);
  for (int p = 0; p < 4; ++p) Notes(w, p);
  ExpectSameTimeline(w.WriteTo("peer-jumps") + "/test.mod", "jumps", true);
}

TEST(PeerTimeline, PatternLoops) {
  // Channel 1: E60 at row 2, E62 at row 5 (rows 2..5 three times); channel 2: E60 at row
  // 10, E63 at row 12, then channel 0: E61 at row 20 loops from row 0 of the pattern
  // (its loop start was never set).
  ModWriter w = Fixture();
  w.orders = {0, 1};
  w.Cell(0, 2, 1, 0, 0, 0xE, 0x60);
  w.Cell(0, 5, 1, 0, 0, 0xE, 0x62);
  w.Cell(0, 10, 2, 0, 0, 0xE, 0x60);
  w.Cell(0, 12, 2, 0, 0, 0xE, 0x63);
  w.Cell(1, 20, 0, 0, 0, 0xE, 0x61);
  Notes(w, 0);
  Notes(w, 1);
  ExpectSameTimeline(w.WriteTo("peer-loops") + "/test.mod", "loops");
}

TEST(PeerTimeline, PatternDelays) {
  // Row 3: EE3 (the row lasts 4 x 6 ticks); row 8: F04 with EE1 in a later channel; row
  // 20: EE0; row 30: EEF.
  ModWriter w = Fixture();
  w.Cell(0, 3, 0, 0, 0, 0xE, 0xE3);
  w.Cell(0, 8, 0, 0, 0, 0xF, 0x04);
  w.Cell(0, 8, 2, 0, 0, 0xE, 0xE1);
  w.Cell(0, 20, 1, 0, 0, 0xE, 0xE0);
  w.Cell(0, 30, 1, 0, 0, 0xE, 0xEF);
  Notes(w, 0);
  ExpectSameTimeline(w.WriteTo("peer-delays") + "/test.mod", "delays");
}

// Where the two peers agree on a module of the collection (MANIFEST.md says so, and on how
// many rows), our timeline must match theirs row for row (order, row, ticks), except where
// the sequencer deliberately plays otherwise; the reason is given for each.
const std::map<std::string, std::string> kDeliberate = {
    {"xmp-nebulos.mod",
     "F4F at position 45, row 61 is tempo 79 to us (Fxx of 32 and above sets the tempo); both peers time this "
     "module by the vertical blank, where every Fxx is a speed (79 ticks a row)"},
    {"xmp-klisje_paa_klisje.mod",
     "F20 at position 31, row 63 is tempo 32 to us; the peers time the module by the vertical blank (speed 32)"},
    {"derived-FLT4-corpses.mod",
     "E61 at position 13, row 31 loops back to row 0 for us; the peers take an FLT4 file for a StarTrekker song, "
     "which had no pattern loop"},
    {"xmp-crystals.mod",
     "the peers read this file as a Mod's Grave module (eight channels, told by its size); every M.K. file is "
     "four channels to us, so position 3 runs on to row 32"},
};

struct ManifestEntry {
  bool agree = false;
  std::size_t rows = 0;  // 0: all the rows of a pass
};

// The oracles column of MANIFEST.md: "agree (N rows)", "agree on N common rows; ...", or
// "differ: ...".
std::map<std::string, ManifestEntry> ReadManifest(const std::filesystem::path& file) {
  std::map<std::string, ManifestEntry> entries;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("| ", 0) != 0) continue;
    std::vector<std::string> cells;
    std::size_t at = 1;
    while (at < line.size()) {
      const std::size_t next = line.find('|', at);
      if (next == std::string::npos) break;
      std::string cell = line.substr(at, next - at);
      while (!cell.empty() && cell.front() == ' ') cell.erase(cell.begin());
      while (!cell.empty() && cell.back() == ' ') cell.pop_back();
      cells.push_back(cell);
      at = next + 1;
    }
    if (cells.size() < 11 || cells[0].find(".mod") == std::string::npos) continue;
    ManifestEntry e;
    const std::string& oracles = cells[10];
    if (oracles.rfind("agree on ", 0) == 0) {
      e.agree = true;
      e.rows = std::stoul(oracles.substr(9));
    } else if (oracles.rfind("agree", 0) == 0) {
      e.agree = true;
    }
    entries[cells[0]] = e;
  }
  return entries;
}

TEST(PeerTimeline, TheModuleCollection) {
  const std::filesystem::path folder = std::filesystem::path(MODE13_SOURCE_DIR) / ".." / "shared" / "oracle" / "mods";
  if (!std::filesystem::exists(folder / "MANIFEST.md")) GTEST_SKIP() << "no module collection at " << folder;
  const auto manifest = ReadManifest(folder / "MANIFEST.md");
  int compared = 0, refused = 0;
  for (const auto& [name, entry] : manifest) {
    const std::string path = (folder / name).string();
    const Timeline xmp = test::XmpTimeline(path, entry.rows ? entry.rows : 20000);
    std::string error;
    const Timeline ours = test::OurTimeline(path, std::max<std::size_t>(xmp.size(), 64), &error);
    if (ours.empty()) {
      // Refused or stopped: it must say why (the one truncated module stops with the read error).
      EXPECT_FALSE(error.empty()) << name << ": refused without a reason";
      ++refused;
      continue;
    }
    if (!entry.agree || xmp.empty()) continue;  // the peers disagree: no reference
    const std::size_t d = FirstDifference(ours, xmp, true);
    const bool same = d == std::min(ours.size(), xmp.size());
    const auto deliberate = kDeliberate.find(name);
    if (deliberate != kDeliberate.end()) {
      EXPECT_FALSE(same) << name << " now matches libxmp, though: " << deliberate->second;
      continue;
    }
    ++compared;
    EXPECT_TRUE(same) << name << " row " << d << ": ours " << Around(ours, d) << " libxmp " << Around(xmp, d);
  }
  EXPECT_EQ(refused, 1);  // xmp-fairli.mod, 22341 bytes short
  EXPECT_GE(compared, 25);
}

}  // namespace
