// starfield.h: the two starfield scenes. They share 501 random points and one feedback
// smear: each frame WorkPage is averaged with its neighbours, darkened and written to the
// Screen one pixel to the right, copied back, and the new points (or lines) drawn into it,
// so everything trails to the right and fades. On fixed rows of the music words flash.
#pragma once

#include <array>
#include <cstdint>

struct Star {
  std::int16_t X, Y, Z;
  std::uint8_t Speed;
};

constexpr int kStars = 501;
constexpr int kFlashWords = 12;
constexpr int kGreetings = 19;

extern std::array<Star, kStars> Stars;

// Entries 1..12 and 1..19 (entry 0 unused). The cube stamps the same FlashWords.
extern const std::array<const char*, kFlashWords + 1> FlashWords;
extern const std::array<const char*, kGreetings + 1> Greetings;
// The next word and greeting to flash.
extern std::uint8_t WordIndex;      // 1..12
extern std::uint8_t GreetingIndex;  // 1..19
extern bool GreetingArmed;          // the first greetings phase: this run of flash rows
                                    // has not advanced GreetingIndex yet

// The 18 rows of each pattern on which a starfield flashes its words and its palette (the
// warps flash on every sixteenth row instead).
bool IsStarfieldFlashRow(std::uint16_t row);

// Seeds the random generator from the clock, randomises Stars (X, Y, Z in -125..124, Speed
// 0..14) and sets the palette as BlueWhiteRamp does.
void InitStars();
// WorkPage smeared into the Screen one pixel to the right, darkened by `decay` (1 or 2).
void StarBlur(std::uint8_t decay);

// The two transforms of a star at byte angles a1, a2, a3 (16-bit products and sums; neither
// is a rotation) and the perspective through the view point (0, 0, 250).
struct StarView {
  std::int16_t U, V, W;
};
StarView TransformStar1(const Star& star, std::uint8_t a1, std::uint8_t a2, std::uint8_t a3);
StarView TransformStar2(const Star& star, std::uint8_t a1, std::uint8_t a2, std::uint8_t a3);
struct StarScreenPoint {
  std::int16_t X, Y;
};
StarScreenPoint ProjectStar(const StarView& view);
// Moves a star in depth by its speed; past 125 it starts again at -125.
void MoveStar(Star& star);

// One frame's points into WorkPage at byte angles a1, a2, a3. StarfieldWords: every star
// with transform 1 (or 2) drawn as a dot of colour 63 where it projects inside the picture,
// then moved in depth. StarfieldGreetings: Stars[1..41] with transform 1, joined in index
// order by 40 clipped lines; depths do not change.
void DrawStarDots(std::uint8_t a1, std::uint8_t a2, std::uint8_t a3, bool variant2);
void DrawGreetingChain(std::uint8_t a1, std::uint8_t a2, std::uint8_t a3);

// The first starfield: until a key is waiting or SongPosition = 6, then = 8.
void StarfieldWords();
// The second starfield: until a key is waiting or SongPosition = 14, then = 16.
void StarfieldGreetings();
