#include "tools/capture/ffmpeg_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

bool (*FfmpegRun::stopAsked)() = nullptr;

FfmpegRun& FfmpegRun::operator=(FfmpegRun&& other) noexcept {
  if (this != &other) {
    Stop();
    pid_ = other.pid_;
    input_ = other.input_;
    log_ = std::move(other.log_);
    other.pid_ = -1;
    other.input_ = nullptr;
  }
  return *this;
}

bool FfmpegRun::Start(const std::vector<std::string>& args, bool takesInput, std::string& error,
                      const std::string& logPath) {
  Stop();
  log_ = logPath;
  // Close-on-exec on both ends: no other child (another ffmpeg among them) holds the pipe
  // open, so closing our end is the end of its input.
  int fds[2] = {-1, -1};
  if (takesInput && ::pipe2(fds, O_CLOEXEC) != 0) {
    error = std::string("cannot make a pipe to ffmpeg: ") + std::strerror(errno);
    return false;
  }
  // What keeps the child from starting comes back through a pipe that its exec closes.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    error = std::string("cannot start ffmpeg: ") + std::strerror(errno);
    if (takesInput) {
      ::close(fds[0]);
      ::close(fds[1]);
    }
    return false;
  }
  std::vector<std::string> words = {"ffmpeg"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ == 0) {
    // The child ends with the process that started it, however that ends (kill -9 too): an
    // ffmpeg nobody waits for would go on writing a file nobody keeps.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    if (takesInput) ::dup2(fds[0], 0);
    if (!logPath.empty()) {
      const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (log >= 0) ::dup2(log, 2);
    }
    ::execvp("ffmpeg", argv.data());
    const int failure = errno;
    if (::write(report[1], &failure, sizeof failure) < 0) {
    }
    ::_exit(127);
  }
  const int forkErrno = errno;
  const bool forkFailed = pid_ < 0;
  ::close(report[1]);
  if (takesInput) ::close(fds[0]);
  int failure = 0;
  const bool failed = forkFailed || ::read(report[0], &failure, sizeof failure) == sizeof failure;
  ::close(report[0]);
  if (failed) {
    if (!forkFailed) ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    if (takesInput) ::close(fds[1]);
    error = std::string("cannot start ffmpeg: ") + std::strerror(forkFailed ? forkErrno : failure);
    return false;
  }
  if (takesInput) {
    input_ = ::fdopen(fds[1], "wb");
    if (!input_) {
      ::close(fds[1]);
      Stop();
      error = "cannot write to ffmpeg";
      return false;
    }
  }
  return true;
}

void FfmpegRun::EndInput() {
  if (input_) std::fclose(input_);
  input_ = nullptr;
}

bool FfmpegRun::Reap(int options, bool& ok) {
  int status = 0;
  const pid_t got = ::waitpid(pid_, &status, options);
  if (got == 0 || (got < 0 && errno == EINTR)) return false;
  pid_ = -1;
  ok = got > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return true;
}

bool FfmpegRun::Wait() { return WaitFor(false); }

bool FfmpegRun::WaitFor(bool stopping) {
  EndInput();
  if (pid_ <= 0) return false;
  // Polled, so that a stop asked meanwhile (SIGTERM to the capture) ends an ffmpeg that
  // waits for ever (in the open of a FIFO nobody reads): SIGTERM first, SIGKILL two seconds
  // later.
  using Clock = std::chrono::steady_clock;
  Clock::time_point killAt{};
  bool ok = false;
  for (auto pause = std::chrono::microseconds(100);; pause = std::min(pause * 2, std::chrono::microseconds(20000))) {
    if (Reap(WNOHANG, ok)) return ok && !stopping;
    const bool stop = stopping || (stopAsked && stopAsked());
    if (stop && killAt == Clock::time_point{}) {
      ::kill(pid_, SIGTERM);
      killAt = Clock::now() + std::chrono::seconds(2);
    } else if (stop && Clock::now() >= killAt) {
      ::kill(pid_, SIGKILL);
    }
    std::this_thread::sleep_for(pause);
  }
}

bool FfmpegRun::Exited(bool& ok) {
  if (pid_ <= 0) {
    ok = false;
    return true;
  }
  return Reap(WNOHANG, ok);
}

void FfmpegRun::Stop() {
  EndInput();
  if (pid_ <= 0) return;
  WaitFor(true);
}

std::string FfmpegRun::Said() const {
  if (log_.empty()) return "";
  std::ifstream in(log_);
  std::stringstream text;
  text << in.rdbuf();
  std::string said = text.str();
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == ' ')) said.pop_back();
  return said;
}
