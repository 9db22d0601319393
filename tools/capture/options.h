// options.h: mode13-capture's options, as its --help describes them, checked as a whole
// before anything runs (a bad one ends the program with exit code 2 and says why).
#pragma once

#include <string>
#include <vector>

namespace capture {

struct Options {
  char deviceAnswer = '1';
  char portAnswer = '2';
  std::vector<double> keys;
  double scrollerKeySeconds = 30;
  long seed = 0;
  std::string video, framesDir, wav, trace, hashes, data;
  int fps = 0;
  int scale = 1;
  double crf = -1;          // the encoder's constant rate factor; -1: the default for the kind
  double limitSeconds = 0;  // 0: the expected length plus ten minutes
  bool lossless = false;
  bool safeFlashes = false;
  std::string from, to;  // scene names; "" from power-on, to the end
  bool quiet = false;
};

// The options of the command line (exits on --help, --version and bad usage).
Options Parse(int argc, char** argv);
// Where the data files are: --data, or where the show finds them.
std::string DataFolder(const Options& o, const char* argv0);
// A scene's place in the show (-1 for no scene of that name).
int SceneIndex(const std::string& name);
// About how long the show runs with these keys, in machine seconds.
double ExpectedSeconds(const Options& o);
// The machine time past which the run stops as one that would never end.
double LimitSeconds(const Options& o);
// ASCII lower case (a file name's ending).
std::string Lower(std::string s);

}  // namespace capture
