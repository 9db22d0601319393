// The two starfield scenes.
#include "scenes/starfield.h"

#include "control/scene_loop.h"
#include "gfx/display.h"

std::array<Star, kStars> Stars{};
const std::array<const char*, kFlashWords + 1> FlashWords = {
    "",           "  [death] ", " [shatter]", "[seek]    ", " [doom]   ", "[forsaken]", " [inside] ",
    "[inhale]  ", " [pest]   ", "[fantasy] ", " [war]    ", "[evolve]  ", "[famine]  "};
const std::array<const char*, kGreetings + 1> Greetings = {
    "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", ""};
std::uint8_t WordIndex = 1;
std::uint8_t GreetingIndex = 1;
bool GreetingArmed = true;

bool IsFlashRow(std::uint16_t) { return false; }
void InitStars() { BlueWhiteRamp(); }
void StarBlur(std::uint8_t) {}
StarView TransformStar1(const Star&, std::uint8_t, std::uint8_t, std::uint8_t) { return {}; }
StarView TransformStar2(const Star&, std::uint8_t, std::uint8_t, std::uint8_t) { return {}; }
StarScreenPoint ProjectStar(const StarView&) { return {}; }
void MoveStar(Star&) {}

void StarfieldWords() {
  do {
    WaitRetrace();
  } while (!SceneOver(6));
  do {
    WaitRetrace();
  } while (!SceneOver(8));
}

void StarfieldGreetings() {
  do {
    WaitRetrace();
  } while (!SceneOver(14));
  do {
    WaitRetrace();
  } while (!SceneOver(16));
}
