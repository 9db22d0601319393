/*
 * Compiles a score in one pass from top to bottom, line by line, into a Module ready for
 * WriteModule. Run splits a line into tokens and hands them to the handler of its statement, or,
 * between a track or pattern line and its "end", to that block's line handler. Tracks are kept as
 * sparse rows, pattern lines copy them transposed into full patterns, and order lines number the
 * patterns that are really played. Names must therefore be defined above their use. The first
 * error throws a ScoreError, so no partly built module is returned.
 */
#include "tools/modc/score.h"

#include <cctype>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

namespace modc {
namespace {

struct TrackRow {
  int row;
  Cell cell;
  int line;
};

// Only the rows written in the score have an entry in cells, in increasing order; rows is the
// track's whole length, silent rows included, and decides where the next track starts.
struct Track {
  int rows = 0;
  std::vector<TrackRow> cells;
};

// Good for one Run only: the tables and the line count are not reset, and the module is moved out
// at the end.
class Compiler {
 public:
  Compiler(const std::string& fileName, const SampleReader& read) : file_(fileName), read_(read) {}

  Module Run(const std::string& text) {
    std::istringstream in(text);
    std::string raw;
    while (std::getline(in, raw)) {
      ++line_;
      std::vector<std::string> tokens = Tokenize(raw);
      if (tokens.empty()) continue;
      // Inside a block the statement words have no meaning, so after a forgotten "end" the next
      // statement is read as a row or channel line and refused there.
      if (!block_.empty()) {
        if (tokens[0] == "end") {
          if (tokens.size() > 1) Fail("nothing may follow \"end\"");
          block_.clear();
        } else if (block_ == "track") {
          TrackLine(tokens);
        } else {
          PatternLine(tokens);
        }
        continue;
      }
      const std::string& word = tokens[0];
      if (word == "title") Title(tokens);
      else if (word == "sample") SampleLine(tokens);
      else if (word == "track") TrackStart(tokens);
      else if (word == "pattern") PatternStart(tokens);
      else if (word == "order") OrderLine(tokens);
      else Fail("unknown statement \"" + word + "\" (title, sample, track, pattern or order)");
    }
    if (!block_.empty()) {
      // The reading stopped at the last line, so the number is set back to make the message point
      // at the line that opened the block.
      line_ = blockLine_;
      Fail(block_ + " \"" + blockName_ + "\" has no \"end\"");
    }
    if (module_.orders.empty()) Fail("the score has no order line: the song has no positions");
    CheckJumps();
    return std::move(module_);
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    throw ScoreError(file_ + ":" + std::to_string(line_) + ": " + what);
  }

  std::vector<std::string> Tokenize(const std::string& raw) const {
    std::vector<std::string> tokens;
    std::size_t i = 0;
    while (i < raw.size()) {
      const char c = raw[i];
      if (c == '#') break;  // a comment starts a word ("G#2" is a note)
      if (std::isspace(static_cast<unsigned char>(c))) {
        ++i;
      } else if (c == '"') {
        const std::size_t close = raw.find('"', i + 1);
        if (close == std::string::npos) Fail("a quoted text has no closing quote");
        // The quotes stay on the token, so that IsQuoted can later tell a quoted text from a bare
        // word. Spaces and '#' between them are kept as text.
        tokens.push_back(raw.substr(i, close - i + 1));
        i = close + 1;
      } else {
        std::size_t j = i;
        while (j < raw.size() && !std::isspace(static_cast<unsigned char>(raw[j]))) ++j;
        tokens.push_back(raw.substr(i, j - i));
        i = j;
      }
    }
    return tokens;
  }

  static bool IsQuoted(const std::string& t) { return t.size() >= 2 && t.front() == '"' && t.back() == '"'; }

  static std::optional<int> Decimal(const std::string& t) {
    // At most six characters, sign included, keeps std::stoi far from overflow. A sign is accepted
    // here, so callers that want a bare number must look for it themselves.
    if (t.empty() || t.size() > 6) return std::nullopt;
    std::size_t start = (t[0] == '-' || t[0] == '+') ? 1 : 0;
    if (start == t.size()) return std::nullopt;
    for (std::size_t i = start; i < t.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(t[i]))) return std::nullopt;
    }
    return std::stoi(t);
  }

  // Upper and lower case both count, so a word like "bad" reads as an effect too; SampleLine
  // refuses such names for that reason.
  static bool IsEffect(const std::string& t) {
    if (t.size() != 3) return false;
    for (char c : t) {
      if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
  }

  // "C-1".."B-3" (also "C#2"); 0 when the token is not a note.
  static int NoteNumber(const std::string& t) {
    if (t.size() != 3) return 0;
    static const int semis[] = {0, 2, 4, 5, 7, 9, 11};
    const std::string names = "CDEFGAB";
    const std::size_t letter = names.find(t[0]);
    if (letter == std::string::npos || (t[1] != '-' && t[1] != '#') || t[2] < '0' || t[2] > '9') return 0;
    if (t[1] == '#' && (t[0] == 'E' || t[0] == 'B')) return 0;
    // G#2 gives 7 + 1 = 8 semitones and (2 - 1) * 12 + 8 + 1 = note 21; C-4 gives 37, one past the
    // last note a module can hold.
    const int semitone = semis[letter] + (t[1] == '#' ? 1 : 0);
    const int octave = t[2] - '0';
    return (octave - 1) * 12 + semitone + 1;  // may fall outside 1..36: checked by the caller
  }

  // The reverse of NoteNumber for error messages, so it must also name notes outside 1..36.
  static std::string NoteName(int note) {
    static const char* names[] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
    const int n = note - 1;
    // Division in C++ rounds towards zero, so negative values are shifted by 11 to round down
    // instead: note 0 has n = -1 and becomes B-0, and note 37 becomes C-4.
    const int octave = (n >= 0 ? n / 12 : (n - 11) / 12) + 1;
    const int semi = ((n % 12) + 12) % 12;
    return std::string(names[semi]) + std::to_string(octave);
  }

  void Title(const std::vector<std::string>& t) {
    if (t.size() != 2 || !IsQuoted(t[1])) Fail("title needs one quoted text: title \"name\"");
    const std::string title = t[1].substr(1, t[1].size() - 2);
    if (title.size() > 20) Fail("the title has " + std::to_string(title.size()) + " characters; a module holds 20");
    module_.title = title;
  }

  void SampleLine(const std::vector<std::string>& t) {
    if (t.size() < 4) Fail("sample needs a number, a name and a quoted file: sample 1 kick \"kick.wav\"");
    const std::optional<int> number = Decimal(t[1]);
    if (!number || *number < 1 || *number > kSampleSlots) Fail("sample number \"" + t[1] + "\" is not 1..31");
    const std::string& name = t[2];
    // A track row tells its fields apart by their look alone, so a sample called "C-2" or "add"
    // could not be told from a note or an effect.
    if (!std::isalpha(static_cast<unsigned char>(name[0])) || NoteNumber(name) != 0 || IsEffect(name)) {
      Fail("sample name \"" + name + "\" must start with a letter and not read as a note or an effect");
    }
    if (name.size() > 22) Fail("sample name \"" + name + "\" is longer than the module's 22 characters");
    if (sampleNames_.count(name)) Fail("sample name \"" + name + "\" is used twice");
    Sample& s = module_.samples[*number - 1];
    if (declared_[*number - 1]) Fail("sample " + std::to_string(*number) + " is declared twice");
    if (!IsQuoted(t[3])) Fail("the sample's file must be quoted: \"" + t[3] + "\"");
    s.name = name;
    // Settings come in pairs of word and value after the file, in either order; if one is
    // repeated, the last value stands.
    for (std::size_t i = 4; i < t.size(); i += 2) {
      if (i + 1 >= t.size()) Fail("\"" + t[i] + "\" needs a value");
      const std::optional<int> v = Decimal(t[i + 1]);
      if (t[i] == "volume") {
        if (!v || *v < 0 || *v > 64) Fail("volume \"" + t[i + 1] + "\" is not 0..64");
        s.volume = static_cast<std::uint8_t>(*v);
      } else if (t[i] == "finetune") {
        if (!v || *v < -8 || *v > 7) Fail("finetune \"" + t[i + 1] + "\" is not -8..7");
        s.finetune = static_cast<std::int8_t>(*v);
      } else {
        Fail("unknown sample setting \"" + t[i] + "\" (volume or finetune)");
      }
    }
    const std::string fileName = t[3].substr(1, t[3].size() - 2);
    WavSample wav;
    try {
      wav = read_(fileName);
    } catch (const InputError& e) {
      // The reader knows nothing of the score, so its message is thrown again with the score's
      // file and line in front.
      Fail(e.what());
    }
    if (wav.data.size() > kMaxSampleBytes) {
      Fail(fileName + " has " + std::to_string(wav.data.size()) + " frames; the player's limit is " +
           std::to_string(kMaxSampleBytes));
    }
    if (wav.data.empty()) Fail(fileName + " holds no sound");
    if (wav.looped) {
      const std::uint32_t length = wav.loopEnd - wav.loopStart;
      if (wav.loopStart % 2 != 0 || length % 2 != 0) {
        Fail(fileName + ": loop " + std::to_string(wav.loopStart) + ".." + std::to_string(wav.loopEnd) +
             " must start and end on even frames (a module keeps loops in words)");
      }
      // The length is even by now, so this refuses 0 and 2. A length of 0 means "not looped" in a
      // Sample, and 2 bytes are one word, which WriteModule writes for a sample without a loop.
      if (length < 4) Fail(fileName + ": a loop needs at least 4 frames");
      s.loopStart = wav.loopStart;
      s.loopLength = length;
    }
    s.data = std::move(wav.data);
    // Module lengths are in words, so an odd sample gets one silent byte. The size limit is even,
    // so the padding cannot go past it.
    if (s.data.size() % 2 != 0) s.data.push_back(0);
    declared_[*number - 1] = true;
    sampleNames_[name] = *number;
  }

  void TrackStart(const std::vector<std::string>& t) {
    if (t.size() != 3) Fail("track needs a name and its number of rows: track beat 16");
    const std::string& name = t[1];
    if (tracks_.count(name)) Fail("track \"" + name + "\" is defined twice");
    if (!std::isalpha(static_cast<unsigned char>(name[0])))
      Fail("track name \"" + name + "\" must start with a letter");
    for (char c : name) {
      // PatternLine cuts a word at its first '+' or '-', so a track with such a name could never
      // be found.
      if (c == '+' || c == '-') Fail("track name \"" + name + "\" may not hold '+' or '-' (they transpose)");
    }
    const std::optional<int> rows = Decimal(t[2]);
    // Only divisors of 64 pass: 16 leaves no remainder, 12 leaves 4 and is refused.
    if (!rows || *rows < 1 || *rows > kRows || kRows % *rows != 0) {
      Fail("track \"" + name + "\" has \"" + t[2] + "\" rows; a track has 1, 2, 4, 8, 16, 32 or 64");
    }
    tracks_[name].rows = *rows;
    // A std::map does not move its elements when others are added, so this pointer stays good
    // while the block is open.
    current_ = &tracks_[name];
    Open("track", name);
  }

  void Open(const std::string& kind, const std::string& name) {
    block_ = kind;
    blockName_ = name;
    blockLine_ = line_;
  }

  void TrackLine(const std::vector<std::string>& t) {
    const std::optional<int> row = Decimal(t[0]);
    // The sign is looked for separately because Decimal would read "-0" as a valid row 0.
    if (!row || t[0][0] == '-' || t[0][0] == '+') Fail("a track line starts with its row number, not \"" + t[0] + "\"");
    if (*row >= current_->rows) {
      Fail("row " + std::to_string(*row) + " is past the end of track \"" + blockName_ + "\" (" +
           std::to_string(current_->rows) + " rows)");
    }
    // Equal rows are refused as well, so a track has at most one cell for a row.
    if (!current_->cells.empty() && current_->cells.back().row >= *row) {
      Fail("row " + std::to_string(*row) + " comes after row " + std::to_string(current_->cells.back().row) +
           "; rows go in increasing order");
    }
    TrackRow entry{*row, Cell{}, line_};
    int field = 0;  // 0 note, 1 sample, 2 effect: the order of a tracker's cell
    for (std::size_t i = 1; i < t.size(); ++i) {
      const std::string& tok = t[i];
      const int note = NoteNumber(tok);
      if (field == 0 && (tok == "---" || note != 0)) {
        if (note != 0) {
          if (note < 1 || note > kNotes) Fail("note \"" + tok + "\" is outside C-1..B-3");
          entry.cell.note = static_cast<std::uint8_t>(note);
        }
        // The field number is the earliest field still allowed. Fields can be left out but not go
        // back: "4 kick C40" goes from 0 to 2 to 3 and leaves the note at 0, while a note after a
        // sample is refused.
        field = 1;
      } else if (field <= 1 && (tok == "--" || Decimal(tok) || sampleNames_.count(tok)) && tok.size() <= 22 &&
                 !(IsEffect(tok) && !sampleNames_.count(tok))) {
        // Three hex digits do not get here, even if all are decimal: "10" is sample 10, but "010"
        // is effect 0 with parameter 16.
        if (tok != "--") {
          int number = 0;
          if (sampleNames_.count(tok)) {
            number = sampleNames_.at(tok);
          } else {
            number = *Decimal(tok);
            if (number < 1 || number > kSampleSlots || tok[0] == '-' || tok[0] == '+') {
              Fail("sample \"" + tok + "\" is not 1..31");
            }
            if (!declared_[number - 1]) Fail("sample " + tok + " is not declared");
          }
          entry.cell.sample = static_cast<std::uint8_t>(number);
        }
        field = 2;
      } else if (field <= 2 && (tok == "..." || IsEffect(tok))) {
        if (tok != "...") {
          // "C40" is 0xC40: the high digit 0xC is the effect, and the cast keeps the low byte
          // 0x40, volume 64, as the parameter.
          const int value = std::stoi(tok, nullptr, 16);
          entry.cell.effect = static_cast<std::uint8_t>(value >> 8);
          entry.cell.param = static_cast<std::uint8_t>(value);
          CheckEffect(entry.cell, tok);
        }
        field = 3;
      } else if (std::isalpha(static_cast<unsigned char>(tok[0])) && field <= 1 && !IsEffect(tok)) {
        Fail("\"" + tok + "\" is neither a note nor a declared sample");
      } else {
        Fail("unexpected \"" + tok + "\": a row holds a note, a sample and an effect, in this order");
      }
    }
    current_->cells.push_back(entry);
  }

  // Checks what can be judged from the cell alone. Position jumps wait for CheckJumps, because the
  // song's length is not known yet.
  void CheckEffect(const Cell& c, const std::string& tok) const {
    const int x = c.param >> 4, y = c.param & 15;
    // The two hex digits are read as decimal ones: D32 means row 32, D1A fails because its second
    // digit is 10, and D64 is past the last row.
    if (c.effect == 0xD && (x > 9 || y > 9 || 10 * x + y > 63)) {
      Fail("pattern break " + tok + " names row " + std::to_string(10 * x + y) + "; D00..D63 in decimal digits");
    }
    if (c.effect == 0xE && x == 9 && y == 0) Fail("retrigger E90 has no interval");
    if (c.effect == 0xF && c.param == 0) Fail("F00 would set speed 0");
    if (c.effect == 0xC && c.param > 64) Fail("volume " + tok + " is above 64 (C40)");
  }

  void PatternStart(const std::vector<std::string>& t) {
    if (t.size() != 2) Fail("pattern needs a name: pattern verse");
    if (patternIndex_.count(t[1])) Fail("pattern \"" + t[1] + "\" is defined twice");
    patternIndex_[t[1]] = static_cast<int>(defined_.size());
    // Starts with empty cells, so a channel without a line stays silent. The pattern reaches the
    // module only if an order line names it.
    defined_.push_back(Pattern{});
    channelSet_ = {false, false, false, false};
    Open("pattern", t[1]);
  }

  void PatternLine(const std::vector<std::string>& t) {
    std::string head = t[0];
    if (!head.empty() && head.back() == ':') head.pop_back();
    const std::optional<int> channel = Decimal(head);
    if (!channel || *channel < 1 || *channel > kChannels) {
      Fail("a pattern line starts with its channel 1..4, not \"" + t[0] + "\"");
    }
    if (channelSet_[*channel - 1]) Fail("channel " + head + " is given twice in pattern \"" + blockName_ + "\"");
    channelSet_[*channel - 1] = true;
    if (t.size() < 2) Fail("channel " + head + " names no track");
    struct Item {
      const Track* track;
      int transpose;
      std::string name;
    };
    std::vector<Item> items;
    int rows = 0;
    for (std::size_t i = 1; i < t.size(); ++i) {
      std::string name = t[i];
      int transpose = 0;
      // "bass-12" splits into "bass" and "-12", the sign staying with the number; "bass+" leaves a
      // lone sign, which Decimal refuses.
      const std::size_t sign = name.find_first_of("+-");
      if (sign != std::string::npos) {
        const std::optional<int> amount = Decimal(name.substr(sign));
        if (!amount) Fail("\"" + t[i] + "\": a transposition is + or - and a number of semitones");
        transpose = *amount;
        name = name.substr(0, sign);
      }
      const auto found = tracks_.find(name);
      if (found == tracks_.end()) Fail("track \"" + name + "\" is not defined above this line");
      items.push_back({&found->second, transpose, name});
      rows += found->second.rows;
    }
    // There is at least one track of at least one row, so rows is not zero here. Two tracks of 16
    // make 32 rows, played twice; 16 and 32 make 48, which does not divide 64.
    if (rows > kRows || kRows % rows != 0) {
      Fail("channel " + head + " has " + std::to_string(rows) + " rows of tracks; 64 or a part of 64 that repeats");
    }
    Pattern& pattern = defined_.back();
    // The list is repeated until the pattern is full. As its rows divide 64, base reaches exactly
    // 64 at the end of a round, so the inner loops need no bounds check.
    for (int base = 0; base < kRows;) {
      for (const Item& item : items) {
        for (const TrackRow& r : item.track->cells) {
          Cell cell = r.cell;
          if (cell.note != 0) {
            // The range is checked for each use, since it depends on the transposition: note 25
            // (C-3) by +11 gives 36 and fits, by +12 gives 37 and is refused. Cells without a note
            // keep their 0 and are not transposed.
            const int note = cell.note + item.transpose;
            if (note < 1 || note > kNotes) {
              Fail("track \"" + item.name + "\" row " + std::to_string(r.row) + " transposed by " +
                   std::to_string(item.transpose) + " gives " + NoteName(note) + ", outside C-1..B-3");
            }
            cell.note = static_cast<std::uint8_t>(note);
          }
          pattern[base + r.row][*channel - 1] = cell;
        }
        base += item.track->rows;
      }
    }
  }

  // Several order lines add up to one song, each going on where the last one stopped.
  void OrderLine(const std::vector<std::string>& t) {
    if (t.size() < 2) Fail("order needs at least one pattern name");
    for (std::size_t i = 1; i < t.size(); ++i) {
      const auto found = patternIndex_.find(t[i]);
      if (found == patternIndex_.end()) Fail("pattern \"" + t[i] + "\" is not defined above this line");
      auto number = usedNumber_.find(found->second);
      if (number == usedNumber_.end()) {
        if (module_.patterns.size() >= kMaxPatterns) Fail("more than 100 different patterns");
        // Patterns are numbered by first use: "order verse chorus verse" gives 0, 1, 0. The
        // highest number in the order table is thus the last pattern stored, from which players of
        // this format work out how many patterns the file has. Patterns never ordered take no
        // number and no space.
        number = usedNumber_.emplace(found->second, static_cast<int>(module_.patterns.size())).first;
        module_.patterns.push_back(defined_[found->second]);
      }
      if (module_.orders.size() >= kMaxOrders) Fail("more than 128 positions");
      module_.orders.push_back(static_cast<std::uint8_t>(number->second));
    }
  }

  // A position jump past the end of the song lands nowhere a reader of the score expects.
  void CheckJumps() const {
    // Runs after the last line, when the number of positions is final. Positions count from 0, so
    // a song of 4 allows B00 to B03. A Cell does not keep its line, so the message names only the
    // file.
    for (std::size_t p = 0; p < module_.patterns.size(); ++p) {
      for (const auto& row : module_.patterns[p]) {
        for (const Cell& c : row) {
          if (c.effect == 0xB && c.param >= module_.orders.size()) {
            throw ScoreError(file_ + ": position jump B" + std::to_string(c.param) + " goes past the song's " +
                             std::to_string(module_.orders.size()) + " positions");
          }
        }
      }
    }
  }

  std::string file_;
  // A reference, not a copy: the reader must outlive the Compiler.
  const SampleReader& read_;
  int line_ = 0;
  Module module_;
  std::array<bool, kSampleSlots> declared_{};
  std::map<std::string, int> sampleNames_;
  std::map<std::string, Track> tracks_;
  Track* current_ = nullptr;
  std::map<std::string, int> patternIndex_;
  // Every pattern in the order of the score. patternIndex_ maps names to places in here, and
  // usedNumber_ maps those places to the numbers in the module.
  std::vector<Pattern> defined_;
  std::map<int, int> usedNumber_;
  std::array<bool, kChannels> channelSet_{};
  // An empty block_ means that the next line is a statement, not part of a track or pattern.
  std::string block_, blockName_;
  int blockLine_ = 0;
};

}  // namespace

Module CompileScore(const std::string& text, const std::string& fileName, const SampleReader& read) {
  return Compiler(fileName, read).Run(text);
}

}  // namespace modc
