// mode13-peer-render: renders a module with another player, for timing beside our own
// (scripts/performance.sh): libopenmpt or libxmp, at a rate, in one or two channels, with
// or without interpolation, for a number of seconds of sound (the song repeats), into
// nothing. Whole-process CPU of this and of mode13-modplay --wav /dev/null is what is
// compared.
// Usage: mode13-peer-render openmpt|xmp FILE SECONDS RATE CHANNELS none|linear
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifdef MODE13_HAVE_OPENMPT
#include <libopenmpt/libopenmpt.h>
#endif
#ifdef MODE13_HAVE_XMP
#include <xmp.h>
#endif

namespace {

std::vector<char> ReadFile(const char* path) {
  std::vector<char> bytes;
  if (std::FILE* f = std::fopen(path, "rb")) {
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
      bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
  }
  return bytes;
}

volatile std::int16_t g_sink;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: mode13-peer-render openmpt|xmp FILE SECONDS RATE CHANNELS none|linear\n");
    return 2;
  }
  const std::string player = argv[1];
  const std::vector<char> bytes = ReadFile(argv[2]);
  const double seconds = std::atof(argv[3]);
  const int rate = std::atoi(argv[4]), channels = std::atoi(argv[5]);
  const bool linear = std::strcmp(argv[6], "linear") == 0;
  if (bytes.empty() || seconds <= 0 || rate <= 0 || (channels != 1 && channels != 2)) {
    std::fprintf(stderr, "mode13-peer-render: bad arguments or unreadable %s\n", argv[2]);
    return 2;
  }
  const int frames = rate / 10;  // tenths of a second at a time
  std::vector<std::int16_t> buffer(std::size_t(frames) * 2);
  const long blocks = long(seconds * 10);
#ifdef MODE13_HAVE_OPENMPT
  if (player == "openmpt") {
    openmpt_module* mod = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr,
                                                             nullptr, nullptr, nullptr, nullptr);
    if (!mod) return 1;
    openmpt_module_set_repeat_count(mod, -1);
    openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, linear ? 2 : 1);
    for (long b = 0; b < blocks; ++b) {
      if (channels == 1) openmpt_module_read_mono(mod, rate, std::size_t(frames), buffer.data());
      else openmpt_module_read_interleaved_stereo(mod, rate, std::size_t(frames), buffer.data());
      g_sink = buffer[0];
    }
    openmpt_module_destroy(mod);
    return 0;
  }
#endif
#ifdef MODE13_HAVE_XMP
  if (player == "xmp") {
    xmp_context ctx = xmp_create_context();
    if (xmp_load_module_from_memory(ctx, bytes.data(), long(bytes.size())) != 0) return 1;
    xmp_start_player(ctx, rate, channels == 1 ? XMP_FORMAT_MONO : 0);
    xmp_set_player(ctx, XMP_PLAYER_INTERP, linear ? XMP_INTERP_LINEAR : XMP_INTERP_NEAREST);
    for (long b = 0; b < blocks; ++b) {
      xmp_play_buffer(ctx, buffer.data(), frames * channels * 2, 0);  // loops for ever
      g_sink = buffer[0];
    }
    xmp_end_player(ctx);
    xmp_release_module(ctx);
    xmp_free_context(ctx);
    return 0;
  }
#endif
  std::fprintf(stderr, "mode13-peer-render: this build has no %s\n", player.c_str());
  return 2;
}
