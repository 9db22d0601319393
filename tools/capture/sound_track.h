// sound_track.h: the sound of a captured run, written as it is made to the outputs that want
// it: the card's stream at its own rate and channels (--wav), and the video's stream,
// resampled to 48000 Hz stereo on machine time so that the picture and the sound of a
// recording stay in step to the sample. Both start at the show's first frame (silence until
// the card's first sample); sound that no output wants is neither kept nor resampled.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pc/machine.h"
#include "platform/host/wav.h"

class SoundTrack {
 public:
  static constexpr int kVideoRateHz = 48000;

  // The outputs ("" for none), and how many seconds the run may last at most (the WAV
  // header makes room for RF64 when that could pass 4 GiB). With `videoAsCard` the video's
  // stream is the card's own too, at its own rate and channels (a lossless video keeps the
  // card's samples). False, with `error`, when one cannot be written.
  bool Open(const std::string& cardPath, const std::string& videoPath, double mostSeconds, std::string& error,
            bool videoAsCard = false);
  bool Wanted() const { return wantCard_ || wantVideo_; }
  // The machine time of the first frame: both streams start there.
  void Start(std::uint64_t origin);
  void Add(const pc::SoundBlock& block);
  // Pads the video's stream with silence up to machine time `end` and completes the files:
  // the video's is put in place for its encoder, the card's waits for the run's commit
  // (CardOutput). False, with `error`, when one could not be written.
  bool Finish(std::uint64_t end, std::string& error);
  pc::OutputFile& CardOutput() { return card_.wav.Output(); }
  // Why a write of the sound failed (a full disk), or "": the run then stops at once.
  std::string WriteError() const;
  void Abandon();

 private:
  // The card's stream, as the card made it: its file opens with its first block, which tells
  // its rate and channels; later blocks of another layout are converted to it.
  struct CardStream {
    pc::WavWriter wav;
    std::string path;
    int channels = 0;
  };
  void AddToCard(CardStream& stream, const pc::SoundBlock& block);
  // Pads `stream` to machine time `end` and completes its file (an empty run gets a silent
  // Sound Blaster one).
  bool FinishCard(CardStream& stream, std::uint64_t end, std::string& error);
  void AddToVideo(const pc::SoundBlock& block);
  void EmitUntil(double tick, double left, double right);
  void Flush();

  bool wantCard_ = false, wantVideo_ = false, videoAsCard_ = false;
  double mostSeconds_ = 0;
  bool started_ = false;
  std::uint64_t origin_ = 0;
  std::vector<pc::SoundBlock> pending_;  // blocks made before the first frame
  std::vector<std::vector<std::int16_t>> pendingSamples_;
  CardStream card_, videoCard_;
  pc::WavWriter video_;
  std::vector<std::int16_t> converted_;
  std::vector<std::int16_t> out_;  // resampled frames not yet written
  std::uint64_t videoFrames_ = 0;  // resampled frames made, from the origin
  bool havePrevious_ = false;
  double previousTick_ = 0, previousLeft_ = 0, previousRight_ = 0, previousPeriod_ = 0;
};
