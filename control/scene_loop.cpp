#include "control/scene_loop.h"

#include "control/services.h"
#include "music/song_state.h"
#include "platform/pc.h"

bool SceneOver(std::uint16_t endPosition) {
  pc::EndOfFrame();
  // The timer interrupt publishes the position heard as it goes, but on the Gravis
  // Ultrasound it runs only 50 times a second: the end of a frame catches up with the sound.
  PublishHeardSongPosition();
  return KeyWaiting() || SongPosition == endPosition;
}

bool SceneOverAt(std::uint16_t position, std::uint16_t row) {
  pc::EndOfFrame();
  PublishHeardSongPosition();
  if (KeyWaiting()) return true;
  if (SongPosition != position) return false;
  return SongRow == row;
}

bool SceneOverOnKey() {
  pc::EndOfFrame();
  return KeyWaiting();
}
