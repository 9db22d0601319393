// page.h: the web page around the emulated PC, as the C++ side sees it. The script around
// the program (web/machine-side.js, the global `mode13Page`) owns the canvas, the keys, the
// sound and the clock; these calls reach it. The program runs in a dedicated Worker
// (web/machine-worker.js) where the browser allows, else on the page's own thread; either
// way on one thread with its script: a wait of the program yields to the browser (Sleep),
// and the script never calls back into the program: the program asks it (TakeKey,
// TakeCommand, CanvasSize).
#pragma once

#include <cstdint>
#include <string>

#include "platform/host/picture.h"

namespace pc::web {

// The page's clock in seconds since the program started: the audio clock while sound
// runs, the page's own otherwise, standing still while the page pauses it.
double ClockSeconds();
// Sets the machine's clock to `seconds` now (after a run ahead), from which it goes on.
void SetClock(double seconds);
// Gives the browser the thread for `ms` milliseconds (0: just a turn), then goes on.
void Sleep(int ms);
// Milliseconds of the page's own clock (for measuring, never for machine time).
double WallMs();

// The canvas's size in device pixels.
void CanvasSize(int& width, int& height);
// A finished picture, `width` x `height` 8-bit RGBA, shown from the next animation frame
// on, placed as `layout` says (the 4:3 rectangle and the sharp enlargement).
void ShowPicture(const std::uint8_t* rgba, int width, int height, const Layout& layout);
// The same picture placed anew (the canvas changed size).
void PlacePicture(const Layout& layout);

// The next key pressed in the page: its USB keyboard usage and the modifiers held (bit 0
// Shift, 1 Ctrl, 2 Alt, 3 Caps Lock, 4 Num Lock), or false when none is waiting.
bool TakeKey(std::uint16_t& usage, int& modifiers);

// Whether the page plays sound (else: why not, in `why`).
bool SoundOn(std::string& why);
// The same, without the reason (cheap enough for every turn).
bool SoundRunning();
// Sound of the card, stamped with the machine time (seconds) of its first frame.
void PlaySound(double timeSeconds, double rateHz, int channels, const std::int16_t* samples, std::size_t frames);
// How long sound takes from being made to being heard, in seconds (0 without sound).
double SoundBehindSeconds();
// Forgets the sound not yet played (the player stopped).
void DropSound();

// The page's query string, as "key=value&..." ("" for none).
std::string Query();
// A command the page has for the program ("" when none), and a result to give it back.
std::string TakeCommand();
void Report(const std::string& kind, const std::string& text);

}  // namespace pc::web
