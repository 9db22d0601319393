/*
 * Forwards keyboard, console and delay requests to the pc layer.
 */
#include "control/services.h"

#include "platform/pc.h"

bool KeyWaiting() { return pc::BiosKeyAvailable(); }

// The low byte holds the character; the rest is dropped.
char ReadKeyNoEcho() { return static_cast<char>(pc::BiosReadKey() & 0xFF); }

void ClearText() { pc::ConsoleClear(); }

void WriteLine(const char* text) { pc::ConsoleWriteLine(text); }

void DelayMs(std::uint16_t milliseconds) { pc::Delay(milliseconds); }
