// The two starfield scenes: the random points, the smear, the two transforms and the
// projection, and the word and greeting flashes on fixed rows of the music.
#include "scenes/starfield.h"

#include <algorithm>
#include <iterator>

#include "control/scene_loop.h"
#include "gfx/display.h"
#include "gfx/font.h"
#include "gfx/raster.h"
#include "gfx/trig.h"
#include "music/song_state.h"
#include "platform/pc.h"

namespace {

constexpr std::int32_t kEyeX = 0, kEyeY = 0, kEyeZ = 250;  // ViewPoint
constexpr std::int16_t kFarDepth = 125, kNearDepth = -125;
constexpr std::uint8_t kStarColour = 63;
constexpr int kGreetingPoints = 41;  // Stars[1..41], joined by 40 lines

constexpr std::uint16_t kWordsTurn = 6, kWordsEnd = 8;
constexpr std::uint16_t kGreetingsTurn = 14, kGreetingsEnd = 16;

// Signed 16-bit product and sum, then div 128 toward zero: the transforms' one operation.
inline std::int16_t Div128(std::int32_t wide) {
  return static_cast<std::int16_t>(static_cast<std::int16_t>(static_cast<std::uint16_t>(wide)) / 128);
}

// The three byte angles of a scene call, all 0 at its start, each turned once a frame.
struct StarAngles {
  std::uint8_t a1 = 0, a2 = 0, a3 = 0;

  void Turn() {
    ++a1;
    ++a2;
    ++a3;
  }
};

// The projected points of the current frame.
std::array<StarScreenPoint, kStars> StarScreen{};

// The palette flash around a stamp: the blue-white ramp for one frame before the text is
// drawn and one frame after, grey in between and at the end.
template <typename Stamp>
void PaletteFlash(Stamp stamp) {
  WaitRetrace();
  BlueWhiteRamp();
  WaitRetrace();
  GreyRamp();
  WaitRetrace();
  stamp();
  WaitRetrace();
  BlueWhiteRamp();
  WaitRetrace();
  GreyRamp();
}

}  // namespace

std::array<Star, kStars> Stars{};

namespace {

// Entry 0 is unused; the static_asserts keep the lists at their full length.
constexpr const char* kFlashWordTexts[] = {"",           "  [death] ", " [shatter]", "[seek]    ", " [doom]   ",
                                           "[forsaken]", " [inside] ", "[inhale]  ", " [pest]   ", "[fantasy] ",
                                           " [war]    ", "[evolve]  ", "[famine]  "};
static_assert(std::size(kFlashWordTexts) == kFlashWords + 1);

// Our own greetings: made-up names, none of a real person or group.
constexpr const char* kGreetingTexts[] = {"",           "[glasswing]", "[moirefox]",  "[hexalune]",  "[tinpalace]",
                                          "[umbrafix]", "[vortigram]", "[zeromill]",  "[duskorbit]", "[pixelmoss]",
                                          "[coilbird]", "[ninefold]",  "[rasterkin]", "[softgrit]",  "[kelpwire]",
                                          "[oxbowlab]", "[quietbyte]", "[sandglyph]", "all coders",  "and you!"};
static_assert(std::size(kGreetingTexts) == kGreetings + 1);

template <std::size_t N>
constexpr std::array<const char*, N> ToArray(const char* const (&texts)[N]) {
  std::array<const char*, N> list{};
  for (std::size_t i = 0; i < N; ++i) list[i] = texts[i];
  return list;
}

}  // namespace

const std::array<const char*, kFlashWords + 1> FlashWords = ToArray(kFlashWordTexts);
const std::array<const char*, kGreetings + 1> Greetings = ToArray(kGreetingTexts);

std::uint8_t WordIndex = 1;
std::uint8_t GreetingIndex = 1;
bool GreetingArmed = true;

bool IsStarfieldFlashRow(std::uint16_t row) {
  // 0, 6, 7, 10 of every sixteen rows, and 30, 31, 32 (the last three of the 18).
  static constexpr std::uint16_t kFlashRows[18] = {0, 6, 7, 10, 16, 22, 23, 26, 30, 31, 32, 38, 39, 42, 48, 54, 55, 58};
  for (std::uint16_t r : kFlashRows)
    if (r == row) return true;
  return false;
}

void InitStars() {
  pc::Randomize();
  for (Star& star : Stars) {
    star.X = static_cast<std::int16_t>(pc::Random(250) - 125);
    star.Y = static_cast<std::int16_t>(pc::Random(250) - 125);
    star.Z = static_cast<std::int16_t>(pc::Random(250) - 125);
    star.Speed = static_cast<std::uint8_t>(pc::Random(15));
  }
  BlueWhiteRamp();
}

void StarBlur(std::uint8_t decay) {
  const Segment w = WorkPage.page;
  const Segment out = Screen;
  // out[q] comes from around p = q - 1: the picture moves one pixel right per frame. The sum
  // reaches at most 2040; an average that reads as a negative byte or lies below 5 becomes 4:
  // read as a signed byte, the average is raised to at least 4.
  auto smear = [](std::uint32_t s, std::uint8_t d) -> std::uint8_t {
    const std::int8_t v = static_cast<std::int8_t>(s >> 3);
    return static_cast<std::uint8_t>(std::max<std::int8_t>(v, 4) - d);
  };
  auto wrapped = [&](std::uint16_t q) {
    const std::uint16_t p = static_cast<std::uint16_t>(q - 1);
    const std::uint32_t s = 4u * w[p] + w[std::uint16_t(p + 1)] + w[std::uint16_t(p - 1)] + w[std::uint16_t(p - 320)] +
                            w[std::uint16_t(p + 320)];
    out[q] = smear(s, decay);
  };
  // Offsets q with 321 <= q < 65216 read no neighbour across the ends of the segment.
  constexpr std::uint32_t kFirst = 321, kLast = 65536 - 320;
  for (std::uint32_t q = 0; q < kFirst; ++q) wrapped(std::uint16_t(q));
  // The work page and the screen are two buffers: the middle reads one and writes the other
  // (which lets the compiler do many pixels at a time).
  const std::uint8_t* __restrict from = w;
  std::uint8_t* __restrict to = out;
  for (std::uint32_t q = kFirst; q < kLast; ++q) {
    const std::uint32_t p = q - 1;
    const std::uint32_t s = 4u * from[p] + from[p + 1] + from[p - 1] + from[p - 320] + from[p + 320];
    to[q] = smear(s, decay);
  }
  for (std::uint32_t q = kLast; q < 65536; ++q) wrapped(std::uint16_t(q));
}

StarView TransformStar1(const Star& star, std::uint8_t a1, std::uint8_t a2, std::uint8_t a3) {
  const std::int32_t s1 = TableSin(a1), k1 = TableCos(a1);
  const std::int32_t s2 = TableSin(a2), k2 = TableCos(a2);
  const std::int32_t s3 = TableSin(a3), k3 = TableCos(a3);
  const std::int32_t x = star.X, y = star.Y, z = star.Z;
  const std::int32_t p = Div128(s2 * x - s2 * z);
  const std::int32_t q = Div128(s1 * y - s1 * p);
  const std::int32_t r = Div128(s2 * z + k2 * x);
  const std::int16_t u = Div128(s1 * y + k1 * p);
  const std::int16_t v = Div128(s3 * r + k3 * q);
  const std::int16_t w = Div128(s3 * r - s3 * q);
  return {u, v, w};
}

StarView TransformStar2(const Star& star, std::uint8_t a1, std::uint8_t a2, std::uint8_t a3) {
  const std::int32_t s1 = TableSin(a1), k1 = TableCos(a1);
  const std::int32_t s2 = TableSin(a2), k2 = TableCos(a2);
  const std::int32_t s3 = TableSin(a3);
  const std::int32_t x = star.X, y = star.Y, z = star.Z;
  const std::int32_t p = Div128(s2 * x - k2 * z);
  const std::int32_t q = Div128(s1 * y - s1 * p);
  const std::int32_t r = Div128(k2 * z + k2 * x);
  const std::int16_t u = Div128(k1 * p + k1 * y);
  const std::int16_t v = Div128(s3 * q + s3 * r);
  const std::int16_t w = Div128(s3 * r - s3 * q);
  return {u, v, w};
}

StarScreenPoint ProjectStar(const StarView& view) {
  // 32-bit arithmetic, division toward zero. A depth at the eye would divide by zero; it is
  // moved one step beyond it.
  std::int32_t w = view.W;
  if (w == kEyeZ) w = kEyeZ + 1;
  const std::int32_t x = (kEyeX * w - std::int32_t(view.U) * kEyeZ) / (w - kEyeZ) + 160;
  const std::int32_t y = (kEyeY * w - std::int32_t(view.V) * kEyeZ) / (w - kEyeZ) + 100;
  // Only the low 16 bits count.
  return {static_cast<std::int16_t>(static_cast<std::uint16_t>(x)),
          static_cast<std::int16_t>(static_cast<std::uint16_t>(y))};
}

void MoveStar(Star& star) {
  star.Z = static_cast<std::int16_t>(star.Z + star.Speed);
  if (star.Z > kFarDepth) star.Z = kNearDepth;  // the excess is not carried over
}

void DrawStarDots(std::uint8_t a1, std::uint8_t a2, std::uint8_t a3, bool variant2) {
  const Segment work = WorkPage.page;
  for (int i = 0; i < kStars; ++i) {
    Star& star = Stars[i];
    const StarView view = variant2 ? TransformStar2(star, a1, a2, a3) : TransformStar1(star, a1, a2, a3);
    const StarScreenPoint p = ProjectStar(view);
    StarScreen[i] = p;
    // Tested as unsigned 16-bit values: negative positions fail.
    if (static_cast<std::uint16_t>(p.Y) < 200 && static_cast<std::uint16_t>(p.X) < 320)
      work[p.Y * 320 + p.X] = kStarColour;
    MoveStar(star);
  }
}

void DrawGreetingChain(std::uint8_t a1, std::uint8_t a2, std::uint8_t a3) {
  for (int i = 1; i <= kGreetingPoints; ++i) {
    StarScreen[i] = ProjectStar(TransformStar1(Stars[i], a1, a2, a3));
    if (i >= 2)
      DrawClippedLine(StarScreen[i - 1].X, StarScreen[i - 1].Y, StarScreen[i].X, StarScreen[i].Y, kStarColour,
                      WorkPage.page);
  }
}

void StarfieldWords() {
  WordIndex = 1;
  GreyRamp();
  StarAngles angles;
  auto frame = [&angles](bool variant2) {
    WaitRetrace();
    StarBlur(1);
    // Every frame whose row is a flash row flashes, so one row usually shows several words.
    if (IsStarfieldFlashRow(SongRow)) {
      PaletteFlash([] {
        DrawTextTwice(FlashWords[WordIndex], kStarColour);
        ++WordIndex;
        if (WordIndex == kFlashWords + 1) WordIndex = 1;
      });
    }
    CopyPage(Screen, WorkPage.page);
    DrawStarDots(angles.a1, angles.a2, angles.a3, variant2);
    angles.Turn();
  };
  do frame(false);
  while (!SceneOver(kWordsTurn));
  pc::Trace("scene-phase", "starfield-words", SongPosition, SongRow);
  do frame(true);
  while (!SceneOver(kWordsEnd));
}

void StarfieldGreetings() {
  GreetingIndex = 1;
  GreyRamp();
  StarAngles angles;
  GreetingArmed = true;

  // Phase 1: no palette change; a run of consecutive flash rows advances the greeting once.
  do {
    WaitRetrace();
    StarBlur(2);
    const bool flashRow = IsStarfieldFlashRow(SongRow);
    if (flashRow) {
      DrawTextTwice(Greetings[GreetingIndex], kStarColour);
      if (GreetingArmed) {
        ++GreetingIndex;
        GreetingArmed = false;
      }
    }
    if (GreetingIndex == kGreetings + 1) GreetingIndex = 1;
    if (!IsStarfieldFlashRow(SongRow)) GreetingArmed = true;
    CopyPage(Screen, WorkPage.page);
    DrawGreetingChain(angles.a1, angles.a2, angles.a3);
    angles.Turn();
  } while (!SceneOver(kGreetingsTurn));
  pc::Trace("scene-phase", "starfield-greetings", SongPosition, SongRow);

  // Phase 2: the palette flash of the words, the next greeting on every flashing frame.
  do {
    WaitRetrace();
    StarBlur(2);
    if (IsStarfieldFlashRow(SongRow)) {
      PaletteFlash([] {
        DrawTextTwice(Greetings[GreetingIndex], kStarColour);
        ++GreetingIndex;
        if (GreetingIndex == kGreetings + 1) GreetingIndex = 1;
      });
    }
    CopyPage(Screen, WorkPage.page);
    DrawGreetingChain(angles.a1, angles.a2, angles.a3);
    angles.Turn();
  } while (!SceneOver(kGreetingsEnd));
}
