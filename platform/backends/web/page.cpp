// page.cpp: the calls into the page's script (see page.h). The only file that speaks to the
// browser.
#include "platform/backends/web/page.h"

#include <emscripten.h>

#include <cstdlib>

namespace {

// The EM_JS bodies are JavaScript, which clang-format would break ("===" into "== =").
// clang-format off
EM_JS(double, page_clock, (), { return mode13Page.clockSeconds(); });
EM_JS(double, page_wall, (), { return performance.now(); });
EM_JS(void, page_set_clock, (double seconds), { mode13Page.setClock(seconds); });
EM_JS(int, page_canvas_size, (), { return mode13Page.canvasSize(); });
// The pixels go over as a view of the program's own memory, not a copy: w * h * 4 bytes from the
// pointer, so 256000 for 320 x 200.
EM_JS(void, page_show, (const std::uint8_t* rgba, int w, int h, int x, int y, int lw, int lh, int sw, int sh), {
  mode13Page.showPicture(HEAPU8.subarray(rgba, rgba + w * h * 4), w, h, [x, y, lw, lh, sw, sh]);
});
EM_JS(void, page_place, (int x, int y, int lw, int lh, int sw, int sh), {
  mode13Page.placePicture([x, y, lw, lh, sw, sh]);
});
EM_JS(int, page_take_key, (), { return mode13Page.takeKey(); });
// Null means there is no reason, so sound is on. Otherwise the string is allocated with the
// program's own _malloc, and Taken must free it.
EM_JS(char*, page_sound_off, (), {
  const why = mode13Page.soundOff();
  return why === "" ? 0 : mode13Page.cString(why, _malloc, stringToUTF8, lengthBytesUTF8);
});
// HEAP16 counts in 16-bit units while the pointer counts bytes, hence the shift. Address 1000 with
// 64 stereo frames gives the view from 500 to 628.
EM_JS(void, page_sound, (double t, double rate, int channels, const std::int16_t* samples, int frames), {
  mode13Page.playSound(t, rate, channels, HEAP16.subarray(samples >> 1, (samples >> 1) + frames * channels));
});
EM_JS(double, page_sound_behind, (), { return mode13Page.soundBehindSeconds(); });
EM_JS(int, page_sound_running, (), { return mode13Page.soundRunning() ? 1 : 0; });
EM_JS(void, page_drop_sound, (), { mode13Page.dropSound(); });
EM_JS(char*, page_query, (), { return mode13Page.cString(mode13Page.query(), _malloc, stringToUTF8, lengthBytesUTF8); });
// No command and an empty one both come back as null, which Taken turns into "".
EM_JS(char*, page_command, (), {
  const c = mode13Page.takeCommand();
  return c ? mode13Page.cString(c, _malloc, stringToUTF8, lengthBytesUTF8) : 0;
});
// Both texts become script strings during the call, so the caller's buffers need not outlive it.
EM_JS(void, page_report, (const char* kind, const char* text), {
  mode13Page.report(UTF8ToString(kind), UTF8ToString(text));
});
// clang-format on

std::string Taken(char* text) {
  if (!text) return "";
  // The text is copied before its buffer is freed; each pointer may be passed here only once.
  std::string s = text;
  std::free(text);
  return s;
}

}  // namespace

namespace pc::web {

double ClockSeconds() { return page_clock(); }
void SetClock(double seconds) { page_set_clock(seconds); }
// A negative wait counts as 0, since as unsigned it would become an enormous one.
void Sleep(int ms) { emscripten_sleep(unsigned(ms < 0 ? 0 : ms)); }
double WallMs() { return page_wall(); }

void CanvasSize(int& width, int& height) {
  const int packed = page_canvas_size();
  // One int carries both sizes, the width above bit 16 and the height in the low 16 bits: 52429400
  // is 800 x 600.
  width = packed >> 16;
  height = packed & 0xFFFF;
}

void ShowPicture(const std::uint8_t* rgba, int width, int height, const Layout& l) {
  page_show(rgba, width, height, l.x, l.y, l.width, l.height, l.sharpWidth, l.sharpHeight);
}
void PlacePicture(const Layout& l) { page_place(l.x, l.y, l.width, l.height, l.sharpWidth, l.sharpHeight); }

bool TakeKey(std::uint16_t& usage, int& modifiers) {
  const int key = page_take_key();
  // Negative means no key, so this test has to come before the number is split.
  if (key < 0) return false;
  usage = std::uint16_t(key & 0xFFFF);
  // The modifiers sit above the 16 bits of the usage: 65540 is usage 4 with modifiers 1, Shift.
  modifiers = key >> 16;
  return true;
}

bool SoundOn(std::string& why) {
  // The caller's text is overwritten either way, and ends up empty when sound is on.
  why = Taken(page_sound_off());
  return why.empty();
}
void PlaySound(double t, double rate, int channels, const std::int16_t* samples, std::size_t frames) {
  // The count is of frames, not samples; the script multiplies it by the channels.
  page_sound(t, rate, channels, samples, int(frames));
}
bool SoundRunning() { return page_sound_running() != 0; }
double SoundBehindSeconds() { return page_sound_behind(); }
void DropSound() { page_drop_sound(); }

std::string Query() { return Taken(page_query()); }
std::string TakeCommand() { return Taken(page_command()); }
void Report(const std::string& kind, const std::string& text) { page_report(kind.c_str(), text.c_str()); }

}  // namespace pc::web
