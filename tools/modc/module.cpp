/*
 * Lays a finished Module out as file bytes, appended to one vector in the fixed order a player
 * reads them. PutText pads texts with zeros, PutWord writes big-endian words, and NotePeriod turns
 * note numbers into periods. Nothing is range-checked here: the limits noted in module.h must hold
 * before the call, as values too wide lose their high bits.
 */
#include "tools/modc/module.h"

#include <algorithm>

namespace modc {
namespace {

// ProTracker's periods for finetune 0, C-1 to B-3.
constexpr std::array<std::uint16_t, kNotes> kPeriods = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                                                        428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                                                        214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

void PutWord(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

void PutText(std::vector<std::uint8_t>& out, const std::string& text, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    out.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
  }
}

}  // namespace

std::uint16_t NotePeriod(int note) { return note >= 1 && note <= kNotes ? kPeriods[note - 1] : 0; }

std::vector<std::uint8_t> WriteModule(const Module& module) {
  std::vector<std::uint8_t> out;
  PutText(out, module.title, 20);
  for (const Sample& s : module.samples) {
    PutText(out, s.name, 22);
    // The length is in words: an odd byte count would be rounded down while its data is still
    // written whole, shifting the samples after it by one byte.
    PutWord(out, static_cast<std::uint32_t>(s.data.size() / 2));
    // The low four bits of the two's complement: -3 is stored as 13.
    out.push_back(static_cast<std::uint8_t>(s.finetune & 0x0F));
    out.push_back(s.volume);
    if (s.loopLength > 0) {
      PutWord(out, s.loopStart / 2);
      PutWord(out, s.loopLength / 2);
    } else {
      // ProTracker's "no loop": start 0, length one word.
      PutWord(out, 0);
      PutWord(out, 1);
    }
  }
  out.push_back(static_cast<std::uint8_t>(module.orders.size()));
  out.push_back(127);  // restart byte as ProTracker writes it; the player ignores it
  for (int i = 0; i < kMaxOrders; ++i) {
    out.push_back(i < static_cast<int>(module.orders.size()) ? module.orders[i] : 0);
  }
  for (char c : std::string("M.K.")) out.push_back(static_cast<std::uint8_t>(c));
  for (const Pattern& pattern : module.patterns) {
    for (const auto& row : pattern) {
      for (const Cell& cell : row) {
        const std::uint16_t period = NotePeriod(cell.note);
        // The sample number is split around the 12-bit period: C-1 (period 856, 0x358) on sample
        // 17 (0x11) with effect C40 gives the bytes 13 58 1C 40.
        out.push_back(static_cast<std::uint8_t>((cell.sample & 0x10) | (period >> 8)));
        out.push_back(static_cast<std::uint8_t>(period));
        out.push_back(static_cast<std::uint8_t>(((cell.sample & 0x0F) << 4) | (cell.effect & 0x0F)));
        out.push_back(cell.param);
      }
    }
  }
  for (const Sample& s : module.samples) {
    for (std::int8_t b : s.data) out.push_back(static_cast<std::uint8_t>(b));
  }
  return out;
}

}  // namespace modc
