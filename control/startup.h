// startup.h: the show's entry and exit: the device dialog, the loading, the four pages, mode
// 13h, and after the timeline the fade, text mode and the end of the program.
#pragma once

#include <cstdint>

#include "control/dialog_answers.h"

extern std::int16_t CubeCentreX, CubeCentreY;

void AskSoundDevice();     // start-up steps 1 to 4
void StartUp();            // start-up steps 5 to 15 (after the dialog)
void ClearPicturePages();  // WorkPage, MapPage1, MapPage2 zeroed as start-up leaves them
void ShutDown();           // fade, text mode 3, memory and music given back, exit code 0
// After a show stopped in the middle (the window's Page Up starts it again in the same
// process), on its machine: the sprite frames given back and the music stopped, as ShutDown
// leaves them, so that the next show starts as the first did.
void PutRightStoppedShow();
// The whole run: the coprocessor check, dialog, start-up, timeline, shutdown.
void Mode13Main();
