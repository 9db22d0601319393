// The real-time back ends of the browser build: the web page is the window and the
// speakers (page_backend.h). With "test" in the page's query the show runs in virtual time
// instead, with the keys and frames the query names, and reports its hashes to the page.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/backends/live.h"
#include "platform/host/run_digest.h"
#include "platform/backends/virtual/virtual_backend.h"
#include "platform/backends/web/page.h"
#include "platform/backends/web/page_backend.h"

namespace pc::live {

namespace {

// A name or value of the address as the browser writes it, read back: "+" is a space and
// "%XX" the byte XX; a "%" not followed by two hexadecimal digits stands for itself (as the
// page's own URLSearchParams reads them).
std::string Decoded(const std::string& text) {
  auto hex = [](char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
  };
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      plain += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      plain += char(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      plain += text[i];
    }
  }
  return plain;
}

// "a=1&b=2,3" -> the value of `key` (none when absent, "" for a flag), names and values
// percent-decoded.
std::optional<std::string> QueryValue(const std::string& query, const std::string& key) {
  std::stringstream in(query);
  for (std::string part; std::getline(in, part, '&');) {
    const std::size_t eq = part.find('=');
    if (Decoded(part.substr(0, eq)) == key) return eq == std::string::npos ? "" : Decoded(part.substr(eq + 1));
  }
  return std::nullopt;
}
std::string QueryText(const std::string& query, const std::string& key) { return QueryValue(query, key).value_or(""); }

// "1,2,3" -> the numbers; false with `error` naming the first entry that is not a whole number
// of at most 15 digits (machine ticks and frame numbers of a run of years fit in those).
bool Numbers(const std::string& key, const std::string& list, std::vector<std::uint64_t>& numbers, std::string& error) {
  numbers.clear();
  std::stringstream in(list);
  for (std::string n; std::getline(in, n, ',');) {
    if (n.empty()) continue;
    if (n.size() > 15 || n.find_first_not_of("0123456789") != std::string::npos) {
      error = key + ": \"" + n + "\" is not a whole number";
      return false;
    }
    numbers.push_back(std::strtoull(n.c_str(), nullptr, 10));
  }
  return true;
}

// `text` as a JSON string (a value of the address may hold any byte, control characters too).
std::string JsonString(const std::string& text) {
  std::string json = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      json += std::string("\\") + c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(c));
      json += escaped;
    } else {
      json += c;
    }
  }
  return json + "\"";
}

// The page's virtual-time mode: the dialog's answers typed as the capture types them, a key
// at each machine time (ticks) of "keys", and the hashes of the frames "frames" names; the
// pictures of the frames "pictures" names go to the page too (which keeps a thumbnail).
int TestRun(const WindowOptions& options, const std::function<void()>& program, const std::string& query) {
  std::vector<std::uint64_t> keys, pictures, frames;
  std::string error;
  // The run is the capture's: from power-on, the dialog answered by the address (a run that
  // waited for the dialog's keys would never end).
  if (options.typedAtStart.size() < 2)
    error = "device, port: the test mode needs both, the dialog's answers (device=sb|gus&port=210..280)";
  else if (!options.startScene.empty())
    error = "scene: the test mode runs the show from power-on, as the capture does (leave scene= out)";
  // A key list that never ends the show stops at the program's limit; "limit=SECONDS" sets
  // another.
  double limitSeconds = options.testLimitSeconds;
  if (const std::string limit = QueryText(query, "limit"); error.empty() && !limit.empty()) {
    char* end = nullptr;
    limitSeconds = std::strtod(limit.c_str(), &end);
    if (!end || *end || !(limitSeconds > 0) || limitSeconds > 86400)
      error = "limit: \"" + limit + "\" is not 0 to 86400 seconds";
  }
  if (error.empty() && Numbers("keys", QueryText(query, "keys"), keys, error) &&
      Numbers("pictures", QueryText(query, "pictures"), pictures, error))
    Numbers("frames", QueryText(query, "frames"), frames, error);
  if (!error.empty()) {
    web::Report("result", "{\"exitCode\":2,\"error\":" + JsonString(error) + "}");
    return 2;
  }
  VirtualBackend backend(options.dataFolder);
  backend.hashFrames = false;
  Machine machine(backend);
  backend.ScheduleTyped(options.typedAtStart);
  for (const std::uint64_t ticks : keys) backend.ScheduleChar(ticks, ' ');
  RunDigest digest;
  std::size_t nextPicture = 0;
  std::vector<std::uint8_t> rgba;
  const double started = web::WallMs();
  double lastTurn = started;
  bool overLimit = false;
  backend.onFrame = [&](const Frame& frame) {
    if (limitSeconds > 0 && SecondsFromTicks(frame.time) > limitSeconds) {
      overLimit = true;
      throw ProgramEnded{1};
    }
    digest.Frame(frame);
    while (nextPicture < pictures.size() && pictures[nextPicture] < frame.number) ++nextPicture;
    if (nextPicture < pictures.size() && pictures[nextPicture] == frame.number) {
      RenderRgba(frame, options.textFont, rgba);
      web::Report("picture", std::to_string(frame.number));
      web::ShowPicture(rgba.data(), PictureWidth(frame), PictureHeight(frame), Layout{});
    }
    // The page stays responsive: the browser gets a turn every fifth of a second.
    if (const double now = web::WallMs(); now - lastTurn > 200) {
      web::Report("progress", std::to_string(SecondsFromTicks(machine.Now())));
      web::Sleep(0);
      lastTurn = web::WallMs();
    }
  };
  backend.onSound = [&](const SoundBlock& block) { digest.Sound(block); };
  const int code = machine.Run(program);
  char figures[160];
  std::snprintf(figures, sizeof figures, ",\"exitCode\":%d,\"machineSeconds\":%.3f,\"wallSeconds\":%.3f}", code,
                SecondsFromTicks(machine.Now()), (web::WallMs() - started) / 1000.0);
  std::string json = digest.Json(frames);
  json.pop_back();
  if (overLimit) {
    char said[120];
    std::snprintf(said, sizeof said, ",\"error\":\"the show had not ended after %.0f s of machine time (the limit)\"",
                  limitSeconds);
    json += said;
  }
  web::Report("result", json + figures);
  return code;
}

// The module player's speakers: the page's clock and sound, no picture.
class PageSpeakers final : public web::PageBackend, public Speakers {
 public:
  // No data folder: the module is the file the user chose, and is named so in any message.
  PageSpeakers() : PageBackend("", nullptr) {}
  Backend& AsBackend() override { return *this; }
  const std::string& NoSound() const override { return PageBackend::NoSound(); }
  // The page pauses its clock (and the sound) itself; the program is told by a command.
  void SetPaused(bool paused) override {
    paused_ = paused;
    web::Report("pause", paused ? "1" : "0");
  }
  bool Paused() const override { return paused_; }
  void SetVolume(int percent) override {
    volume_ = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    web::Report("volume", std::to_string(volume_));
  }
  int Volume() const override { return volume_; }
  void WaitForKey(Machine&) override { throw ProgramEnded{0}; }

 private:
  bool paused_ = false;
  int volume_ = 100;
};

}  // namespace

bool Available() { return true; }
bool AsksDialogBeforeScene() { return true; }

int RunShowInWindow(const WindowOptions& options, const std::function<void()>& program) {
  if (!options.startLine.empty()) std::fprintf(stderr, "%s\n", options.startLine.c_str());
  const std::string query = web::Query();
  if (QueryValue(query, "test")) return TestRun(options, program, query);
  web::PageBackend backend(options.dataFolder, options.textFont, options.safeFlashes);
  if (!backend.NoSound().empty()) std::fprintf(stderr, "mode13: no sound: %s\n", backend.NoSound().c_str());
  Machine machine(backend);
  backend.SetScenes(options.scenes);
  backend.Prepare(machine, options.typedAtStart);
  // ?scene=NAME: from power-on the show runs ahead to that scene, and goes on live there; with
  // the dialog not answered in advance, from the dialog's end.
  if (!options.startScene.empty()) {
    if (options.typedAtStart.size() >= 2) backend.RunAheadTo(options.startScene, 0);
    else backend.RunAheadAfterDialog(options.startScene);
  }
  return machine.Run(program);
}

std::unique_ptr<Speakers> SpeakerBackend(std::string& noSound) {
  auto speakers = std::make_unique<PageSpeakers>();
  noSound = speakers->NoSound();
  return speakers;
}

}  // namespace pc::live
