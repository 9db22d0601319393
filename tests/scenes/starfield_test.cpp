// The starfields: the smear, the depth wrap, both transforms with their 16-bit wraps, the
// projection and its guard, the dots, and the word and greeting flashes of the two scenes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/display.h"
#include "music/song_state.h"
#include "scenes/starfield.h"
#include "tests/scenes/scene_pages.h"
#include "tests/scenes/song_clock.h"
#include "tests/support/virtual_pc.h"

namespace {

using test::VirtualPc;

// The screen and the pages in plain memory, put back afterwards.
using PlainPages = test::ScenePages;

// A flat picture isolates the arithmetic from the smear: the average equals the level. An average
// below 4, or of 128 and above, is replaced by 4 before the decay is taken off. So level 5 with
// decay 1 gives 4, level 0 gives 4 - 1 = 3, and level 200 with decay 2 gives 4 - 2 = 2.
TEST(StarBlur, FlatPicturesSinkToTheFloorAndHighAveragesCountAsLow) {
  struct Case {
    std::uint8_t level, decay, out;
  };
  for (const Case c : {Case{0, 1, 3}, Case{4, 1, 3}, Case{5, 1, 4}, Case{127, 1, 126}, Case{128, 1, 3}, Case{255, 1, 3},
                       Case{0, 2, 2}, Case{5, 2, 3}, Case{64, 2, 62}, Case{200, 2, 2}}) {
    SCOPED_TRACE(testing::Message() << int(c.level) << " decay " << int(c.decay));
    PlainPages pages;
    std::fill(pages.work.begin(), pages.work.end(), c.level);
    StarBlur(c.decay);
    // The whole 64 KB segment must match, not just the 64000 shown bytes: neighbours wrap round
    // the segment, so there is no edge with a different average.
    EXPECT_TRUE(std::all_of(pages.screen.begin(), pages.screen.end(), [&](std::uint8_t v) { return v == c.out; }));
  }
}

TEST(StarBlur, APointSpreadsAndMovesOnePixelRightAcrossTheWrap) {
  struct Case {
    std::uint16_t at;                             // the one bright pixel of WorkPage, 200
    std::uint16_t centre, left, right, up, down;  // where its smear lands on the Screen
  };
  // The smear centres on offset 1000 + 1 = 1001, with the rows above and below 320 bytes away: 681
  // and 1321.
  for (const Case c : {Case{1000, 1001, 1000, 1002, 681, 1321},
                       // The last pixel of the segment lands on offset 0 and its neighbours
                       // across both ends.
                       Case{65535, 0, 65535, 1, 65216, 320}}) {
    SCOPED_TRACE(c.at);
    PlainPages pages;
    pages.work[c.at] = 200;
    StarBlur(1);
    EXPECT_EQ(pages.screen[c.centre], 99);  // 4 x 200 div 8, less 1
    // A direct neighbour has weight 1 against the centre's 4: 200 div 8 = 25, less the decay of 1.
    for (std::uint16_t q : {c.left, c.right, c.up, c.down}) EXPECT_EQ(pages.screen[q], 24) << q;
    // Exactly five bytes differ from the floor of 3, which proves that no diagonal neighbour takes
    // part and nothing else was written.
    EXPECT_EQ(std::count(pages.screen.begin(), pages.screen.end(), 3), 65536 - 5);
  }
}

TEST(MoveStar, PastTheFarEndAStarStartsAgainAtTheNearEnd) {
  struct Case {
    std::int16_t z;
    std::uint8_t speed;
    std::int16_t after;
  };
  // 125 itself is still a valid depth, so 111 + 14 stays. One step more restarts at exactly -125
  // and the overshoot is dropped: 124 + 14 = 138 gives -125, the same as 126 does.
  for (const Case c : {Case{120, 6, -125}, Case{111, 14, 125}, Case{125, 0, 125}, Case{125, 1, -125},
                       Case{124, 14, -125}, Case{-125, 3, -122}, Case{0, 0, 0}}) {
    Star star{0, 0, c.z, c.speed};
    MoveStar(star);
    EXPECT_EQ(star.Z, c.after) << c.z << " + " << int(c.speed);
  }
}

TEST(TransformStar, BothVariantsAsWrittenWithTheir16BitWraps) {
  struct Case {
    Star star;
    std::uint8_t a1, a2, a3;
    StarView first, second;
  };
  // Zero angles do not hand the star back unchanged, so neither variant can be replaced by a plain
  // rotation. The last two stars lie near the ends of the range to force the overflow in the first
  // variant; the second gives unwrapped results for the same input.
  const Case cases[] = {
      {{10, 20, 30, 0}, 0, 0, 0, {0, 0, 0}, {-50, 0, 0}},
      {{100, -50, 25, 0}, 32, 96, 160, {-73, -114, -114}, {-2, -10, -114}},
      // Q = (128 * -125 - 128 * 249) wraps to 17664, so V and W come out at -186, not 177.
      {{124, -125, -125, 0}, 64, 64, 32, {-125, -186, -186}, {0, -177, 177}},
      {{-125, 124, 124, 0}, 192, 64, 96, {-124, 186, -10}, {0, -177, 177}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.star.X << "," << c.star.Y << "," << c.star.Z);
    const StarView one = TransformStar1(c.star, c.a1, c.a2, c.a3);
    const StarView two = TransformStar2(c.star, c.a1, c.a2, c.a3);
    EXPECT_EQ(one.U, c.first.U);
    EXPECT_EQ(one.V, c.first.V);
    EXPECT_EQ(one.W, c.first.W);
    EXPECT_EQ(two.U, c.second.U);
    EXPECT_EQ(two.V, c.second.V);
    EXPECT_EQ(two.W, c.second.W);
  }
}

TEST(ProjectStar, ADepthAtTheEyeIsMovedOneStepBeyondIt) {
  struct Case {
    StarView view;
    std::int16_t x, y;
  };
  // The divisor is W - 250 and the origin is (160, 100), from which the quotients are subtracted.
  // For {5, -3, 0}: 5 x 250 div -250 = -5 gives x = 165, and -3 x 250 div -250 = 3 gives y = 97. W
  // = 250 would divide by zero, hence the guard.
  for (const Case c : {Case{{1, 1, 250}, -90, -150},  // treated as 251: divisor 1
                       Case{{1, 1, 249}, 410, 350}, Case{{5, -3, 0}, 165, 97}, Case{{-7, 9, 255}, 510, -350},
                       Case{{200, 0, 249}, -15376, 100}}) {  // 50160 keeps its low 16 bits
    SCOPED_TRACE(testing::Message() << c.view.U << "," << c.view.V << "," << c.view.W);
    const StarScreenPoint p = ProjectStar(c.view);
    EXPECT_EQ(p.X, c.x);
    EXPECT_EQ(p.Y, c.y);
  }
}

TEST(DrawStarDots, OnlyPointsInsideThePictureAreDrawn) {
  struct Case {
    Star star;
    std::uint8_t a1, a2, a3;
    bool variant2;
    int x, y;  // where the dot lands, or -1 for none
  };
  // Each rejected star has one coordinate outside the picture, so both ends of both axes are
  // tested separately. The star with y 241 in the first variant is above the top, at y -55, in the
  // second.
  const Case cases[] = {
      {{-91, 20, 91, 0}, 32, 130, 60, false, 165, 33},   {{-91, 20, 91, 0}, 32, 130, 60, true, 195, 157},
      {{94, -106, -46, 0}, 152, 81, 213, false, -1, -1},  // x 459
      {{55, 92, 32, 0}, 201, 87, 86, false, -1, -1},      // x -6
      {{-19, 89, 109, 0}, 51, 95, 151, false, -1, -1},    // y 241
      {{-120, 81, -63, 0}, 205, 37, 137, false, -1, -1},  // y -7
      {{-19, 89, 109, 0}, 51, 95, 151, true, -1, -1},     // y -55
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.star.X << "," << c.star.Y << "," << c.star.Z);
    PlainPages pages;
    // All stars are made equal, so their dots fall on one pixel and the count below can only be 0
    // or 1.
    Stars.fill(c.star);
    DrawStarDots(c.a1, c.a2, c.a3, c.variant2);
    // The count covers the whole page because an unclipped dot would still land somewhere in it: x
    // -6, for example, would light the end of the row before.
    const auto lit = std::count(pages.work.begin(), pages.work.end(), 63);
    if (c.x < 0) {
      EXPECT_EQ(lit, 0);
    } else {
      EXPECT_EQ(lit, 1);
      EXPECT_EQ(pages.work[c.y * 320 + c.x], 63);
    }
  }
}

TEST(InitStars, FillsTheRangesAndSetsTheBlueWhiteRamp) {
  VirtualPc pc;
  pc.Run([&] {
    SetMode13h();
    InitStars();
  });
  for (const Star& s : Stars) {
    // A fresh star reaches at most 124, one less than the depth MoveStar lets it keep.
    for (std::int16_t v : {s.X, s.Y, s.Z}) {
      ASSERT_GE(v, -125);
      ASSERT_LE(v, 124);
    }
    ASSERT_LE(s.Speed, 14);
  }
  // The bounds above would also pass if every speed were the same; the extremes prove that both
  // ends, 0 and 14, really occur.
  const auto [low, high] =
      std::minmax_element(Stars.begin(), Stars.end(), [](const Star& a, const Star& b) { return a.Speed < b.Speed; });
  EXPECT_EQ(low->Speed, 0);
  EXPECT_EQ(high->Speed, 14);
  const std::uint8_t* dac = pc.machine.vga.state.dac;
  EXPECT_EQ(dac[3 * 10 + 2], 30);  // entry 10: (10, 10, 30)
  EXPECT_EQ(dac[3 * 30 + 1], 30);  // entry 30: (10, 30, 63)
  // Red is checked because it lags behind in the ramp: at entry 30 blue is already full while red
  // is still 10.
  for (int i = 56; i < 256; ++i) EXPECT_EQ(dac[3 * i], 63) << i;
}

// A starfield scene on a virtual PC, the song as `steps` has it.
struct StarRun {
  VirtualPc pc;
  test::SongScript script;
  std::uint32_t retraces = 0;    // seen since the scene started
  std::uint32_t blueFrames = 0;  // frames shown with the blue-white ramp

  // The callbacks hold this object's address, so a run must stay where it was built. The song
  // moves only on retraces, so a scene that stopped waiting for them would never see it advance.
  explicit StarRun(std::vector<test::SongStep> steps) {
    script.steps = std::move(steps);
    pc.backend.onRetrace = [this](std::uint64_t) {
      ++retraces;
      script.Retrace();
    };
    pc.backend.onFrame = [this](const pc::Frame& f) {
      // Blue of entry 10 tells the ramps apart: 30 in the blue-white one, 10 in the grey one.
      if (f.palette[3 * 10 + 2] == 30) ++blueFrames;
    };
  }
  template <typename Scene>
  void Run(Scene scene) {
    pc.Run([&] {
      SetMode13h();
      AllocPage(WorkPage);
      InitStars();
      // Setting up may already have caused retraces and frames, so the counters are cleared and
      // the script rewound right before the scene starts.
      retraces = 0;
      blueFrames = 0;
      script.Start();
      scene();
    });
  }
  // The palette a scene must leave behind: entry i is (i, i, i) up to 63 and white from 64 on.
  bool GreyOverWhite() const {
    const std::uint8_t* dac = pc.machine.vga.state.dac;
    for (int i = 0; i < 256; ++i)
      for (int k = 0; k < 3; ++k)
        if (dac[3 * i + k] != (i < 64 ? i : 63)) return false;
    return true;
  }
};

TEST(StarfieldWords, EveryFlashFrameShowsTheNextWordBetweenTwoBlueFrames) {
  struct Case {
    std::uint32_t flashRetraces;  // row 6 of position 4 holds this long
    std::uint8_t wordIndex;
  };
  // A flash frame lasts six retraces; twelve of them go round the list once.
  for (const Case c : {Case{12, 3}, Case{72, 1}, Case{78, 2}}) {
    SCOPED_TRACE(c.flashRetraces);
    // The flash row must last a multiple of six retraces, so that position 6 arrives just as a
    // flash frame ends. Position 6 then ends the first phase and position 8 the second.
    StarRun run({{c.flashRetraces, 4, 6}, {1, 6, 1}, {1, 8, 1}});
    run.Run(StarfieldWords);
    const std::uint32_t flashes = c.flashRetraces / 6;
    // The index counts from 1 and wraps after 12: two flashes give 3, twelve give 1 again,
    // thirteen give 2.
    EXPECT_EQ(WordIndex, c.wordIndex);
    EXPECT_EQ(run.blueFrames, 2 * flashes);
    EXPECT_EQ(run.retraces, c.flashRetraces + 1);  // and one frame of phase 2
    EXPECT_TRUE(run.GreyOverWhite());
  }
}

TEST(StarfieldWords, AWaitingKeyShowsOneFrameOfEachPhase) {
  // The single step holds for good, so only the key can end the scene. Row 1 is no flash row,
  // which keeps WordIndex at 1.
  StarRun run({{1, 4, 1}});
  run.pc.machine.PressKey(0x3920);
  run.Run(StarfieldWords);
  EXPECT_EQ(run.retraces, 2u);
  EXPECT_EQ(WordIndex, 1);
}

TEST(StarfieldGreetings, AdvancesOncePerRunOfFlashRowsAtFirstAndOnEveryFlashFrameLater) {
  struct Case {
    const char* what;
    std::vector<test::SongStep> song;
    std::uint8_t greetingIndex;
  };
  // In the first phase rows are held for several frames, so an index that stepped on each frame
  // would pass 3. The second-phase results fit a count from 2 with six retraces a flash: 2 + 2 =
  // 4, and 114 div 6 = 19 flashes bring 2 round to 2 again.
  const Case cases[] = {
      {"runs 6-7 and 30-31-32 of the first phase, three frames a row",
       {{3, 12, 5},
        {3, 12, 6},
        {3, 12, 7},
        {3, 12, 8},
        {3, 12, 30},
        {3, 12, 31},
        {3, 12, 32},
        {3, 12, 33},
        {1, 14, 1},
        {1, 16, 1}},
       3},
      {"a run that ends the pattern and one that starts the next",
       {{2, 12, 58}, {2, 12, 59}, {2, 13, 0}, {2, 13, 1}, {1, 14, 1}, {1, 16, 1}},
       3},
      {"the second phase: two flash frames on one row", {{1, 14, 5}, {12, 14, 6}, {1, 14, 8}, {1, 16, 1}}, 4},
      {"the second phase past the nineteenth greeting", {{1, 14, 5}, {114, 14, 6}, {1, 14, 8}, {1, 16, 1}}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StarRun run(c.song);
    run.Run(StarfieldGreetings);
    EXPECT_EQ(GreetingIndex, c.greetingIndex);
    EXPECT_TRUE(run.GreyOverWhite());
  }
}

TEST(Greetings, AreShortNamesMostlyInBrackets) {
  int bracketed = 0;
  // Both tables are read from index 1 up to and including their count.
  for (int i = 1; i <= kGreetings; ++i) {
    const std::string g = Greetings[i];
    EXPECT_GE(g.size(), 5u) << g;
    EXPECT_LE(g.size(), 12u) << g;
    bracketed += g.front() == '[' && g.back() == ']';
  }
  // The halving drops the remainder, so of nineteen greetings at least ten need brackets.
  EXPECT_GT(bracketed, kGreetings / 2);
  for (int i = 1; i <= kFlashWords; ++i) EXPECT_EQ(std::strlen(FlashWords[i]), 10u) << i;
}

}  // namespace
