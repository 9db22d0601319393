// services.h: the keyboard, text console and delay services the show relies on.
#pragma once

#include <cstdint>

// True while a key press waits in the keyboard buffer; the key is left there, so once a key
// has been pressed every later call answers true (that is how one key ends every later scene).
bool KeyWaiting();
// Waits for a key, takes it out of the buffer and returns its character; shows nothing.
char ReadKeyNoEcho();
void ClearText();
void WriteLine(const char* text);
void DelayMs(std::uint16_t milliseconds);
