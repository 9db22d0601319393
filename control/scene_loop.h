// scene_loop.h: the one end test that every scene loop makes after each frame.
//
// It also ends the frame for the machine: a frame that made no retrace wait of its own (the
// warps) is held to the next retrace there, so that every frame lasts at least one refresh.
// A key is only peeked, never read: once one is pressed, every later scene ends after its
// first frame.
#pragma once

#include <cstdint>

// True when a key is waiting or SongPosition equals `endPosition`.
bool SceneOver(std::uint16_t endPosition);
// True when a key is waiting, or SongPosition equals `position` and then SongRow equals `row`
// (two plain reads: a row change between them is seen on the next frame).
bool SceneOverAt(std::uint16_t position, std::uint16_t row);
// True when a key is waiting (the end scroller has no music test).
bool SceneOverOnKey();
