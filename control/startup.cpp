// The entry and the exit of the show.
#include "control/startup.h"

#include <initializer_list>

#include "control/services.h"
#include "control/timeline.h"
#include "gfx/display.h"
#include "gfx/loaders.h"
#include "gfx/trig.h"
#include "music/player.h"
#include "platform/pc.h"
#include "scenes/cube.h"
#include "scenes/helix.h"

std::int16_t CubeCentreX = 160;
std::int16_t CubeCentreY = 100;

void AskSoundDevice() {
  ClearText();
  WriteLine("Choose your sonic coupler:");
  WriteLine("1 - Sound blaster");
  WriteLine("2 - Gravis Ultrasound");
  char key;
  do {
    key = ReadKeyNoEcho();
  } while (key != '1' && key != '2');
  DeviceAnswer = key;

  ClearText();
  WriteLine("Choose your port number:");
  WriteLine("1 - $210");
  WriteLine("2 - $220");
  WriteLine("3 - $230");
  WriteLine("4 - $240");
  WriteLine("5 - $250");
  WriteLine("6 - $260");
  WriteLine("7 - $270");
  WriteLine("8 - $280");
  do {
    key = ReadKeyNoEcho();
  } while (key < '1' || key > '8');
  PortAnswer = key;
}

void ClearPicturePages() {
  // Bytes 0 to 65,534 of the three picture pages, one page after the other.
  for (PageBuffer* page : {&WorkPage, &MapPage1, &MapPage2})
    for (std::uint32_t i = 0; i < 65535; ++i) page->page[i] = 0;
}

void StartUp() {
  ClearText();
  CubeCentreX = 160;
  CubeCentreY = 100;
  WriteLine("Thanks to Ostrovik.");

  LoadSqrtTable();
  BuildHelixTrig();
  InitHelix();
  ResetHelixState();  // angles 0, 0, 0; zoom 1.0, zoom step 0.01
  BuildCubeTrig();
  InitCube();
  InitSoundDevice(AnsweredDeviceKind(), AnsweredPortBase());
  LoadModule("demomod.mod");

  AllocPage(WorkPage);
  AllocPage(MapPage1);
  AllocPage(MapPage2);
  AllocPage(TexturePage);
  ClearPicturePages();

  SetMode13h();
  GreyRamp();
  for (int i = 64; i < 256; ++i) SetColor(std::uint8_t(i), 0, 0, 0);

  LoadTga("mess.tga");
  LoadZenPcx();
  LoadMasterPcx();
  ShowPcx("auvod.pcx");  // drawn under the palette above; its own palette is sent at the end
}

namespace {

// The end scroller's sprite frames given back, in the order they were taken.
void FreeSpriteFrames() {
  for (std::uint8_t*& frame : SpriteFrames) {
    if (frame != nullptr) pc::HeapFree(frame, kSpriteFrameBytes);
    frame = nullptr;
  }
}

}  // namespace

void ShutDown() {
  FadeOut();
  SetVideoMode(3);
  FreeSpriteFrames();
  StopPlayback();
  pc::Halt(0);
}

void PutRightStoppedShow() {
  FreeSpriteFrames();
  StopPlayback();
}

void Mode13Main() {
  if (!pc::CoprocessorPresent()) {
    WriteLine("Numeric co-processor required");
    pc::Halt(255);
  }
  AskSoundDevice();
  StartUp();
  Timeline();
  ShutDown();
}
