// mode13-av-probe: how far apart picture and sound are where the user meets them, for
// scripts/measure-av.sh. Two steps:
//
//   record SECONDS SOURCE OUT [X Y SIZE]
//     records the audio server's SOURCE (the null sink's monitor: what the server plays)
//     as 44100 Hz mono into OUT.sound, with the host's monotonic time of every chunk as it
//     arrives (OUT.stamps), and meanwhile polls a SIZE x SIZE square of the X screen at
//     (X, Y) (default: 48 x 48 at the screen's centre) through shared memory, writing the
//     share of its pixels that are white (OUT.screen, one line per change) with the time.
//
//   analyse CAPTURE_WAV TRACE OUT
//     takes the flashes of the capture's trace (the frame each first shows in) and, for each,
//     finds in the recording when the sound of that frame's machine time was played: the
//     capture's own sound around it (CAPTURE_WAV) matched against the recording, first by
//     its loudness over milliseconds, then sample by sample. The picture's time is the first
//     poll that saw the square turn white near it. Prints each flash's offset (picture minus
//     sound, in ms; positive: the picture comes late), the median and the range.
//
// All times are CLOCK_MONOTONIC. A recorded chunk is stamped when the read returns; the
// recording's time base is the line through the chunks that came soonest after their last
// frames were played (the server's clock may run at its own rate).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kRateHz = 44100;
constexpr int kChunkFrames = 220;  // 5 ms: the recording's stamps are that fine at worst
// The VGA's frame period, 800 x 449 dots at 25.175 MHz.
constexpr double kFramePeriodS = 800.0 * 449.0 / 25175000.0;

std::int64_t NowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

int Record(double seconds, const char* source, const std::string& out, int x, int y, int size) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "mode13-av-probe: no X display (DISPLAY=%s)\n", std::getenv("DISPLAY") ?: "");
    return 1;
  }
  if (!XShmQueryExtension(display)) {
    std::fprintf(stderr, "mode13-av-probe: the X server has no shared-memory images\n");
    return 1;
  }
  const int screen = DefaultScreen(display);
  const Window root = RootWindow(display, screen);
  if (x < 0) x = DisplayWidth(display, screen) / 2 - size / 2;
  if (y < 0) y = DisplayHeight(display, screen) / 2 - size / 2;
  XShmSegmentInfo shm{};
  XImage* image = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap,
                                  nullptr, &shm, unsigned(size), unsigned(size));
  shm.shmid = shmget(IPC_PRIVATE, std::size_t(image->bytes_per_line) * image->height, IPC_CREAT | 0600);
  shm.shmaddr = image->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
  shm.readOnly = False;
  XShmAttach(display, &shm);
  XSync(display, False);
  shmctl(shm.shmid, IPC_RMID, nullptr);  // gone once both sides detach

  pa_sample_spec format{PA_SAMPLE_S16LE, kRateHz, 1};
  pa_buffer_attr attr{};
  attr.maxlength = std::uint32_t(-1);
  attr.fragsize = kChunkFrames * 2;
  int error = 0;
  pa_simple* pulse =
      pa_simple_new(nullptr, "mode13-av-probe", PA_STREAM_RECORD, source, "probe", &format, nullptr, &attr, &error);
  if (!pulse) {
    std::fprintf(stderr, "mode13-av-probe: cannot record %s (%s)\n", source, pa_strerror(error));
    return 1;
  }
  std::FILE* sound = std::fopen((out + ".sound").c_str(), "wb");
  std::FILE* stamps = std::fopen((out + ".stamps").c_str(), "w");
  std::FILE* shots = std::fopen((out + ".screen").c_str(), "w");
  if (!sound || !stamps || !shots) {
    std::fprintf(stderr, "mode13-av-probe: cannot write %s.*\n", out.c_str());
    return 1;
  }
  const std::int64_t endNs = NowNs() + std::int64_t(seconds * 1e9);
  std::atomic<bool> failed{false};
  std::thread listener([&] {
    std::vector<std::int16_t> chunk(kChunkFrames);
    std::uint64_t frames = 0;
    while (NowNs() < endNs) {
      int e = 0;
      if (pa_simple_read(pulse, chunk.data(), chunk.size() * 2, &e) < 0) {
        std::fprintf(stderr, "mode13-av-probe: recording stopped (%s)\n", pa_strerror(e));
        failed = true;
        return;
      }
      const std::int64_t at = NowNs();
      frames += chunk.size();
      std::fwrite(chunk.data(), 2, chunk.size(), sound);
      std::fprintf(stamps, "%lld %llu\n", (long long)at, (unsigned long long)frames);
    }
  });
  int last = -1;
  while (NowNs() < endNs && !failed) {
    XShmGetImage(display, root, image, x, y, AllPlanes);
    const std::int64_t at = NowNs();
    int white = 0;
    for (int row = 0; row < size; ++row)
      for (int column = 0; column < size; ++column) {
        const unsigned long p = XGetPixel(image, column, row);
        white += ((p >> 16) & 0xFF) >= 240 && ((p >> 8) & 0xFF) >= 240 && (p & 0xFF) >= 240;
      }
    const int permille = white * 1000 / (size * size);
    if (permille != last) std::fprintf(shots, "%lld %d\n", (long long)at, permille);
    last = permille;
    struct timespec pause {
      0, 500000
    };
    nanosleep(&pause, nullptr);
  }
  listener.join();
  pa_simple_free(pulse);
  XShmDetach(display, &shm);
  shmdt(shm.shmaddr);
  XCloseDisplay(display);
  std::fclose(sound);
  std::fclose(stamps);
  std::fclose(shots);
  return failed ? 1 : 0;
}

// A PCM WAV of 16-bit samples, as mono at kRateHz (linear interpolation; the matching
// needs no better).
bool ReadWav(const char* path, std::vector<float>& out, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto u32 = [&](std::size_t at) {
    return std::uint32_t(std::uint8_t(bytes[at])) | std::uint32_t(std::uint8_t(bytes[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(bytes[at + 2])) << 16 | std::uint32_t(std::uint8_t(bytes[at + 3])) << 24;
  };
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
    error = "not a RIFF WAVE file";
    return false;
  }
  std::uint32_t rate = 0, channels = 0, bits = 0;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::uint32_t size = u32(at + 4);
    if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && at + 24 <= bytes.size()) {
      channels = std::uint8_t(bytes[at + 10]) | std::uint8_t(bytes[at + 11]) << 8;
      rate = u32(at + 12);
      bits = std::uint8_t(bytes[at + 22]) | std::uint8_t(bytes[at + 23]) << 8;
    } else if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
      if (bits != 16 || !channels || !rate) {
        error = "not 16-bit PCM";
        return false;
      }
      const std::size_t frames = std::min<std::size_t>(size, bytes.size() - at - 8) / (2 * channels);
      std::vector<float> mono(frames);
      for (std::size_t i = 0; i < frames; ++i) {
        float sum = 0;
        for (std::uint32_t c = 0; c < channels; ++c) {
          const std::size_t b = at + 8 + (i * channels + c) * 2;
          sum += float(std::int16_t(std::uint8_t(bytes[b]) | std::uint8_t(bytes[b + 1]) << 8));
        }
        mono[i] = sum / float(channels);
      }
      const double step = double(rate) / kRateHz;
      out.resize(std::size_t(double(frames) / step));
      for (std::size_t i = 0; i < out.size(); ++i) {
        const double p = double(i) * step;
        const std::size_t k = std::size_t(p);
        const float f = float(p - double(k));
        out[i] = k + 1 < frames ? mono[k] * (1 - f) + mono[k + 1] * f : mono[std::min(k, frames - 1)];
      }
      return true;
    }
    at += 8 + size + (size & 1);
  }
  error = "no sample data";
  return false;
}

// Loudness per millisecond (mean absolute value of 44 samples; 44.1 of them a millisecond).
std::vector<float> Envelope(const std::vector<float>& pcm) {
  std::vector<float> e(pcm.size() / 44);
  for (std::size_t i = 0; i < e.size(); ++i) {
    float s = 0;
    for (std::size_t k = 0; k < 44; ++k) s += std::fabs(pcm[i * 44 + k]);
    e[i] = s / 44;
  }
  return e;
}

// The lag (in b's units, a[i] ~ b[i + lag]) in [from, to] where a's part [start, start + length)
// best matches b, by normalised correlation; the score goes to `score`.
long BestLag(const std::vector<float>& a, long start, long length, const std::vector<float>& b, long from, long to,
             double& score) {
  long best = from;
  score = -2;
  double aa = 0;
  for (long i = 0; i < length; ++i) aa += double(a[std::size_t(start + i)]) * a[std::size_t(start + i)];
  for (long lag = from; lag <= to; ++lag) {
    if (start + lag < 0 || start + lag + length > long(b.size())) continue;
    double ab = 0, bb = 0;
    for (long i = 0; i < length; ++i) {
      const double x = a[std::size_t(start + i)], y = b[std::size_t(start + lag + i)];
      ab += x * y;
      bb += y * y;
    }
    const double s = aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : -1;
    if (s > score) {
      score = s;
      best = lag;
    }
  }
  return best;
}

struct Flash {
  std::string name;
  long frame;
};

std::vector<Flash> TraceFlashes(const char* path) {
  std::vector<Flash> flashes;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.find("\"event\":\"flash\"") == std::string::npos) continue;
    const auto field = [&](const char* key) {
      const std::size_t at = line.find(key);
      return at == std::string::npos ? std::string() : line.substr(at + std::strlen(key));
    };
    std::string name = field("\"name\":\"");
    name = name.substr(0, name.find('"'));
    const long frame = std::atol(field("\"frame\":").c_str());
    // A flash that starts while the last one is still white is the same flash on the screen.
    if (!flashes.empty() && frame - flashes.back().frame < 8) continue;
    flashes.push_back({name, frame});
  }
  return flashes;
}

int Analyse(const char* wavPath, const char* tracePath, const std::string& out) {
  std::vector<float> capture;
  std::string error;
  if (!ReadWav(wavPath, capture, error)) {
    std::fprintf(stderr, "mode13-av-probe: %s: %s\n", wavPath, error.c_str());
    return 1;
  }
  std::vector<float> recording;
  {
    std::ifstream in(out + ".sound", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    recording.resize(bytes.size() / 2);
    for (std::size_t i = 0; i < recording.size(); ++i)
      recording[i] = float(std::int16_t(std::uint8_t(bytes[2 * i]) | std::uint8_t(bytes[2 * i + 1]) << 8));
  }
  // The recording's time base. A chunk arrives some time after its last frame was played;
  // the soonest arrivals say when. The server's clock need not run with the host's (the
  // null sink here ran 850 ppm fast of CLOCK_MONOTONIC): the soonest arrival of every five
  // seconds, and the straight line through them, give the time of every frame.
  std::vector<double> windowFrame, windowBase;
  {
    std::ifstream in(out + ".stamps");
    long long at;
    unsigned long long frames;
    const unsigned long long window = 5 * kRateHz;
    while (in >> at >> frames) {
      const double base = double(at) - double(frames) * 1e9 / kRateHz;
      const std::size_t k = std::size_t(frames / window);
      if (windowBase.size() <= k) {
        windowBase.resize(k + 1, 1e300);
        windowFrame.resize(k + 1, 0);
      }
      if (base < windowBase[k]) {
        windowBase[k] = base;
        windowFrame[k] = double(frames);
      }
    }
  }
  double sx = 0, sy = 0, sxx = 0, sxy = 0, points = 0;
  for (std::size_t k = 0; k < windowBase.size(); ++k) {
    if (windowBase[k] >= 1e300) continue;
    sx += windowFrame[k];
    sy += windowBase[k];
    sxx += windowFrame[k] * windowFrame[k];
    sxy += windowFrame[k] * windowBase[k];
    ++points;
  }
  const double slope =
      points > 1 && points * sxx - sx * sx != 0 ? (points * sxy - sx * sy) / (points * sxx - sx * sx) : 0;
  const double intercept = points > 0 ? (sy - slope * sx) / points : 0;
  const auto frameNs = [&](double frame) { return intercept + slope * frame + frame * 1e9 / kRateHz; };
  // (Positive: the server plays more than its rate of frames in a second of the host's.)
  std::printf("the audio server's clock against the host's: %+.0f ppm\n", -slope / (1e9 / kRateHz) * 1e6);
  std::vector<std::int64_t> whiteAt;  // the polls at which the square turned white
  {
    std::ifstream in(out + ".screen");
    long long at;
    int permille, last = 0;
    while (in >> at >> permille) {
      if (permille >= 980 && last < 500) whiteAt.push_back(at);
      if (permille < 980) last = permille;
    }
  }
  const std::vector<Flash> flashes = TraceFlashes(tracePath);
  if (recording.size() < std::size_t(kRateHz) || flashes.empty()) {
    std::fprintf(stderr, "mode13-av-probe: nothing to compare (%zu s recorded, %zu flashes in the trace)\n",
                 recording.size() / kRateHz, flashes.size());
    return 1;
  }
  const std::vector<float> ca = Envelope(capture), re = Envelope(recording);
  std::vector<double> offsets;
  long lagMs = 0;  // recording minus capture, in ms, from the flash before
  bool anchored = false;
  std::printf("%-18s %6s %9s %9s %9s\n", "flash", "frame", "at (s)", "match", "offset");
  for (const Flash& f : flashes) {
    const double atS = double(f.frame) * kFramePeriodS;
    const long atMs = long(atS * 1000);
    if (atMs < 2000 || atMs + 2000 > long(ca.size())) continue;
    double score = 0;
    // The loudness of four seconds around it; the first flash is looked for everywhere.
    lagMs = anchored ? BestLag(ca, atMs - 2000, 4000, re, lagMs - 300, lagMs + 300, score)
                     : BestLag(ca, atMs - 2000, 4000, re, -atMs, long(re.size()) - atMs, score);
    anchored = true;
    // Then sample by sample: 100 ms from the flash's frame, within 3 ms of that.
    const long at = long(atS * kRateHz), lag = lagMs * kRateHz / 1000;
    const long fine = BestLag(capture, at - 2205, 4410, recording, lag - 132, lag + 132, score);
    const double heardNs = frameNs(double(at + fine));
    std::int64_t shown = 0;
    for (std::int64_t w : whiteAt)
      if (std::fabs(double(w) - heardNs) < 150e6 &&
          (!shown || std::fabs(double(w) - heardNs) < std::fabs(double(shown) - heardNs)))
        shown = w;
    if (!shown) {
      std::printf("%-18s %6ld %9.3f %9.2f %9s\n", f.name.c_str(), f.frame, atS, score, "not seen");
      continue;
    }
    const double offsetMs = (double(shown) - heardNs) / 1e6;
    offsets.push_back(offsetMs);
    std::printf("%-18s %6ld %9.3f %9.2f %+8.1f ms\n", f.name.c_str(), f.frame, atS, score, offsetMs);
  }
  if (offsets.empty()) {
    std::fprintf(stderr, "mode13-av-probe: no flash was seen on the screen\n");
    return 1;
  }
  std::vector<double> sorted = offsets;
  std::sort(sorted.begin(), sorted.end());
  const std::size_t n = sorted.size();
  const double median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  std::printf("flashes matched: %zu of %zu; picture minus sound: median %+.1f ms, range %+.1f to %+.1f ms\n", n,
              flashes.size(), median, sorted.front(), sorted.back());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "record" && (argc == 5 || argc == 8))
    return Record(std::atof(argv[2]), argv[3], argv[4], argc == 8 ? std::atoi(argv[5]) : -1,
                  argc == 8 ? std::atoi(argv[6]) : -1, argc == 8 ? std::max(4, std::atoi(argv[7])) : 48);
  if (mode == "analyse" && argc == 5) return Analyse(argv[2], argv[3], argv[4]);
  std::fprintf(stderr,
               "usage: mode13-av-probe record SECONDS SOURCE OUT [X Y SIZE]\n"
               "       mode13-av-probe analyse CAPTURE_WAV TRACE OUT\n");
  return 2;
}
