// The pattern sequencer and its effects, and the device operations it calls.
//
// Made safe where a module could reach outside the model (tests/music/sequencer_test.cpp):
// - a pattern break to a row above 63 breaks to row 0;
// - on the later ticks of a row whose break or loop left the row word outside 0..63, the
//   cells are read from the row that was played (the pattern has no such row);
// - retrigger E90 retriggers nothing after the row tick;
// - an arpeggio past the end of the period table takes its last entry;
// - two pattern delays in one row: the highest channel's wins, and the speed from before
//   the row comes back after it.
#include "music/sequencer.h"

#include "music/device_ops.h"
#include "music/song_state.h"

// Turns pattern data into a pitch and a volume per channel, one SequencerTick at a time. Each tick
// advances the tick counter and, when a row is due, the row and order position. It then copies
// each channel's cell into CurrentCell, which TriggerNote, RowEffect (row tick) and TickEffect
// (later ticks) read. A second pass turns the channel volumes into MixVolume and hands them to the
// device. Jumps, breaks and loops only alter the position words, and the next row tick completes
// the move, so ResetSongState must come before the first tick.
ChannelState Channels[kChannels];
volatile std::uint8_t MutedChannels = 0;
std::uint16_t SequencerPosition = 0xFFFF;
std::uint16_t SequencerRow = 63;
std::uint16_t Speed = 6;
std::uint16_t SongTempo = 125;
std::uint16_t Tick = 5;
std::uint16_t CurrentPattern = 0;
// Meaningful only while PatternDelayActive is set: the speed to go back to once the delayed row is
// over.
std::uint16_t SavedSpeed = 6;
bool PatternDelayActive = false;
PatternCell CurrentCell;
std::uint32_t SequencerTicks = 0;
RowStart LastRowStart;

namespace {
std::uint16_t g_playedRow = 0;  // the row read on the last row tick
}

// Positions are masked with 63, so the table must keep 64 entries. A positive entry raises the
// period and so lowers the pitch.
const std::int16_t VibratoTable[64] = {
    0,    24,   49,   74,   97,   120,  141,  161,  180,  197,  212,  224,  235,  244,  250,  253,
    255,  253,  250,  244,  235,  224,  212,  197,  180,  161,  141,  120,  97,   74,   49,   24,
    0,    -24,  -49,  -74,  -97,  -120, -141, -161, -180, -197, -212, -224, -235, -244, -250, -253,
    -255, -253, -250, -244, -235, -224, -212, -197, -180, -161, -141, -120, -97,  -74,  -49,  -24,
};

// One step short of everything: the first tick takes Tick from 5 to 6, which reaches Speed, row 63
// becomes 64 and wraps to 0, and position 0xFFFF wraps to 0.
void ResetSongState() {
  Speed = 6;
  SongTempo = 125;
  Tick = 5;
  SequencerRow = 63;
  CurrentPattern = 0;
  SequencerPosition = 0xFFFF;
  PatternDelayActive = false;
  for (ChannelState& c : Channels) {
    c.Active = false;
    c.Volume = 0;
    c.MixVolume = 0;
    c.LoopCount = -1;
    c.CurrentSample = 0;
  }
  SequencerTicks = 0;
  LastRowStart = RowStart{};
  g_playedRow = 0;
}

namespace {

// Only the upper end is limited; the caller must not pass a negative index, hence the Note == 0
// return in TriggerNote before its lookups.
std::int16_t PeriodAt(int index) {
  if (index >= kPeriodTableSize) index = kPeriodTableSize - 1;
  return static_cast<std::int16_t>(PeriodTable[index]);
}

std::int16_t Clamp(int value, int low, int high) {
  return static_cast<std::int16_t>(value < low ? low : value > high ? high : value);
}

void TriggerNote(int ch) {
  ChannelState& c = Channels[ch];
  const PatternCell& cell = CurrentCell;
  // A sample number without a note changes the volume at once, but the sample itself waits in
  // PendingSample for the next note.
  if (cell.Sample != 0) {
    c.PendingSample = static_cast<std::uint16_t>(cell.Sample - 1);
    c.Volume = Samples[c.PendingSample].Volume;
  }
  if (cell.Note == 0) return;
  c.Active = true;
  // Tone portamento (3, 5) must not restart the sample: the sounding note goes on and only its
  // target period changes.
  if (cell.Effect == 3 || cell.Effect == 5) {
    if (cell.Sample != 0) c.CurrentSample = c.PendingSample;
  } else {
    c.TremoloPos = 0;
    c.VibratoPos = 0;
    c.Note = static_cast<std::uint16_t>(cell.Note - 1);
    c.CurrentSample = c.PendingSample;
    c.Period = PeriodAt(36 * Samples[c.CurrentSample].Finetune + c.Note);
    StartSample(ch);
  }
  c.PortaTarget = PeriodAt(cell.Note - 1);
}

// The row is set one before the loop start because the next row tick adds 1; a start of 0 gives
// 65535, which wraps back to 0 without advancing the position. With y = 2 the count goes 1, 0,
// then -1, so the passage is heard three times.
void PatternLoop(ChannelState& c, int y) {
  if (y == 0) {
    c.LoopStartRow = SequencerRow;
  } else if (c.LoopCount == -1) {
    c.LoopCount = static_cast<std::int16_t>(y - 1);
    SequencerRow = static_cast<std::uint16_t>(c.LoopStartRow - 1);
  } else if (c.LoopCount > 0) {
    --c.LoopCount;
    SequencerRow = static_cast<std::uint16_t>(c.LoopStartRow - 1);
  } else {
    c.LoopCount = -1;
  }
}

void RowEffect(int ch) {
  ChannelState& c = Channels[ch];
  const int xx = CurrentCell.Param, x = xx >> 4, y = xx & 15;
  switch (CurrentCell.Effect) {
    case 0x3:
      if (xx != 0) c.PortaSpeed = static_cast<std::uint16_t>(xx);
      break;
    case 0x4:
      if (x != 0) c.VibratoSpeed = static_cast<std::uint16_t>(x);
      if (y != 0) c.VibratoDepth = static_cast<std::uint16_t>(y);
      break;
    case 0x7:
      if (x != 0) c.TremoloSpeed = static_cast<std::uint16_t>(x);
      if (y != 0) c.TremoloDepth = static_cast<std::uint16_t>(y);
      break;
    // RowEffect runs after TriggerNote, so the offset applies to a note started on this same row:
    // parameter 5 gives byte 1280.
    case 0x9: SetSampleOffset(ch, static_cast<std::uint16_t>(256 * xx)); break;
    // Both words are left one short for the next row tick. A later channel's break (D) keeps this
    // position and replaces the row, while a jump after a break puts the row back to 63, so row 0
    // follows.
    case 0xB:
      SequencerRow = 63;
      SequencerPosition = static_cast<std::uint16_t>(xx - 1);
      break;
    case 0xC: c.Volume = static_cast<std::int16_t>(xx > 64 ? 64 : xx); break;
    // The parameter is read as two decimal digits. Parameter 12h gives 12 + 63 = 75; the next row
    // tick makes it 76, subtracts 64 for row 12 and moves to the next position.
    case 0xD: {
      int target = 10 * x + y;
      if (target > 63) target = 0;
      SequencerRow = static_cast<std::uint16_t>(target + 63);
      break;
    }
    case 0xE:
      switch (x) {
        case 0x1:
          c.Period = static_cast<std::int16_t>(c.Period - y);
          ApplyPeriod(ch, c.Period);
          break;
        case 0x2:
          c.Period = static_cast<std::int16_t>(c.Period + y);
          ApplyPeriod(ch, c.Period);
          break;
        case 0x6: PatternLoop(c, y); break;
        case 0xA: c.Volume = Clamp(c.Volume + y, -32768, 64); break;
        case 0xB: c.Volume = Clamp(c.Volume - y, 0, 32767); break;
        case 0xE:
          // Saved only by the first delay of a row, as a second one would otherwise save the
          // lengthened speed. Speed 6 with y = 2 makes the row last 18 ticks.
          if (!PatternDelayActive) SavedSpeed = Speed;
          Speed = static_cast<std::uint16_t>(SavedSpeed * (y + 1));
          PatternDelayActive = true;
          break;
        default: break;
      }
      break;
    case 0xF:
      // F00 leaves the speed as it is: a speed of 0 would start a new row on every tick.
      if (xx == 0) break;
      if (xx < 32) {
        Speed = static_cast<std::uint16_t>(xx);
      } else {
        SongTempo = static_cast<std::uint16_t>(xx);
        SetTempo(SongTempo);
      }
      break;
    default: break;
  }
}

// A step past the target is cut back to it: from 428 to 404 at speed 10 the periods are 418, 408,
// 404. Once there, the else branch holds it.
void TonePortamento(int ch) {
  ChannelState& c = Channels[ch];
  if (c.Period < c.PortaTarget) {
    c.Period = static_cast<std::int16_t>(c.Period + c.PortaSpeed);
    if (c.Period >= c.PortaTarget) c.Period = c.PortaTarget;
  } else {
    c.Period = static_cast<std::int16_t>(c.Period - c.PortaSpeed);
    if (c.Period <= c.PortaTarget) c.Period = c.PortaTarget;
  }
  ApplyPeriod(ch, c.Period);
}

void Vibrato(int ch) {
  ChannelState& c = Channels[ch];
  const int delta = VibratoTable[c.VibratoPos & 63] * int(c.VibratoDepth) / 128;
  // The swing goes to the device only and c.Period stays put, so it never accumulates. At depth 8
  // the peak is 255 * 8 / 128 = 15.
  ApplyPeriod(ch, static_cast<std::int16_t>(c.Period + delta));
  c.VibratoPos = (c.VibratoPos + c.VibratoSpeed) & 63;
}

// When both digits are set, the upward slide wins.
void VolumeSlide(ChannelState& c, int x, int y) {
  if (y != 0 && x == 0) c.Volume = Clamp(c.Volume - y, 0, 32767);
  else c.Volume = Clamp(c.Volume + x, -32768, 64);
}

void TickEffect(int ch) {
  ChannelState& c = Channels[ch];
  const int xx = CurrentCell.Param, x = xx >> 4, y = xx & 15;
  switch (CurrentCell.Effect) {
    // Tick 1 plays the note x entries up, tick 2 y entries up, tick 3 the base period again.
    case 0x0: {
      const int base = 36 * Samples[c.CurrentSample].Finetune + c.Note;
      switch (Tick % 3) {
        case 0: ApplyPeriod(ch, c.Period); break;
        case 1: ApplyPeriod(ch, PeriodAt(base + x)); break;
        default: ApplyPeriod(ch, PeriodAt(base + y)); break;
      }
      break;
    }
    case 0x1:
      c.Period = Clamp(c.Period - xx, 113, 32767);
      ApplyPeriod(ch, c.Period);
      break;
    case 0x2:
      c.Period = Clamp(c.Period + xx, -32768, 856);
      ApplyPeriod(ch, c.Period);
      break;
    case 0x3: TonePortamento(ch); break;
    case 0x4: Vibrato(ch); break;
    case 0x5:
      TonePortamento(ch);
      // Changes only the copy in CurrentCell; the next tick reloads effect 5 from the pattern.
      CurrentCell.Effect = 0xA;
      VolumeSlide(c, x, y);
      break;
    case 0x6:
      Vibrato(ch);
      CurrentCell.Effect = 0xA;
      VolumeSlide(c, x, y);
      break;
    case 0x7: {
      const int delta = VibratoTable[c.TremoloPos & 63] * int(c.TremoloDepth) / 64;
      // Counted from the sample's own volume each tick, so the swing does not build up, and it
      // replaces a volume set earlier by other effects.
      c.Volume = Clamp(Samples[c.CurrentSample].Volume + delta, 0, 64);
      c.TremoloPos = (c.TremoloPos + c.TremoloSpeed) & 63;
      break;
    }
    case 0xA: VolumeSlide(c, x, y); break;
    case 0xE:
      switch (x) {
        case 0x9:
          // The test for 0 also guards the remainder. With y = 3 at speed 6, only tick 3
          // retriggers.
          if (y != 0 && Tick % y == 0) TriggerNote(ch);
          break;
        case 0xC:
          if (Tick >= y) c.Volume = 0;
          break;
        case 0xD:
          // If y is not below Speed, the tick never comes and the note is not played.
          if (Tick == y) TriggerNote(ch);
          break;
        default: break;
      }
      break;
    default: break;
  }
}

}  // namespace

void SequencerTick() {
  ++SequencerTicks;
  ++Tick;
  if (Tick >= Speed) {
    Tick = 0;
    ++SequencerRow;
    if (SequencerRow > 63) {
      SequencerRow = static_cast<std::uint16_t>(SequencerRow - 64);
      ++SequencerPosition;
      // Restarts the song after its last position, and also catches a jump beyond the end.
      if (SequencerPosition >= SongLength) SequencerPosition = 0;
      CurrentPattern = OrderTable[SequencerPosition];
    }
    g_playedRow = SequencerRow;
    LastRowStart = {LastRowStart.rows + 1, SequencerTicks - 1, SequencerPosition, CurrentPattern, SequencerRow};
  }
  // Must come before the new row's effects, so that a delay in this row saves the normal speed and
  // a new speed set here is not overwritten.
  if (PatternDelayActive && Tick == 0) {
    Speed = SavedSpeed;
    PatternDelayActive = false;
  }

  // After a break the row word may be 75, or 65535 after a loop to row 0; indexing the pattern
  // with either would read outside it.
  const std::uint16_t row = SequencerRow <= 63 ? SequencerRow : g_playedRow;
  const PatternCell* cells = Patterns[CurrentPattern] + kChannels * row;
  for (int ch = 0; ch < kChannels; ++ch) {
    SelectChannelVoice(ch);
    CurrentCell = cells[ch];
    const bool hasEffect = CurrentCell.Effect != 0 || CurrentCell.Param != 0;
    if (Tick == 0) {
      if (CurrentCell.Effect == 0xE && (CurrentCell.Param >> 4) == 0xD) {
        // A delayed note sets its volume now; the note waits for TickEffect.
        if (CurrentCell.Sample != 0) Channels[ch].Volume = Samples[CurrentCell.Sample - 1].Volume;
      } else {
        TriggerNote(ch);
      }
      if (hasEffect) RowEffect(ch);
    } else if (hasEffect) {
      TickEffect(ch);
    }
  }

  // Read once, so one tick scales all channels alike even if the main program changes the volume.
  const std::uint16_t master = MasterVolume;
  const std::uint8_t muted = MutedChannels;
  for (int ch = 0; ch < kChannels; ++ch) {
    ChannelState& c = Channels[ch];
    // For example, master 32 and volume 48 give 24.
    c.MixVolume = c.Active && !(muted >> ch & 1) ? static_cast<std::int16_t>(master * c.Volume / 64) : 0;
    SelectChannelVoice(ch);
    ApplyVolume(ch);
  }
  // Called every tick, but an unchanged position and row are dropped there.
  RecordSongPosition(SequencerPosition, SequencerRow);
}
