/*
 * Runs ffmpeg as one child process at a time and reaps it once. A positive pid_ stands for a child
 * not yet reaped, and input_ for our end of its pipe. After a wait pid_ goes back to -1, so a
 * repeated call cannot signal or wait for a process that is gone. Start and the move assignment
 * stop the child already held before taking another.
 */
#include "tools/capture/ffmpeg_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

FfmpegRun& FfmpegRun::operator=(FfmpegRun&& other) noexcept {
  if (this != &other) {
    Stop();
    pid_ = other.pid_;
    input_ = other.input_;
    other.pid_ = -1;
    other.input_ = nullptr;
  }
  return *this;
}

bool FfmpegRun::Start(const std::vector<std::string>& args, bool takesInput, std::string& error) {
  Stop();
  // Close-on-exec on both ends: no other child (another ffmpeg among them) holds the pipe
  // open, so closing our end is the end of its input.
  int fds[2] = {-1, -1};
  if (takesInput && ::pipe2(fds, O_CLOEXEC) != 0) {
    error = std::string("cannot make a pipe to ffmpeg: ") + std::strerror(errno);
    return false;
  }
  std::vector<std::string> words = {"ffmpeg"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy on descriptor 0 does not inherit close-on-exec, so ffmpeg keeps it while the pipe's
  // original ends close.
  if (takesInput) posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  const int result = ::posix_spawnp(&pid_, "ffmpeg", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // With our read end left open, a write after ffmpeg has died would fill the pipe and block
  // instead of failing.
  if (takesInput) ::close(fds[0]);
  if (result != 0) {
    pid_ = -1;
    if (takesInput) ::close(fds[1]);
    error = std::string("cannot start ffmpeg: ") + std::strerror(result);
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

bool FfmpegRun::Wait() {
  // ffmpeg reads until its input ends, so waiting with the pipe still open could last for ever.
  EndInput();
  if (pid_ <= 0) return false;
  int status = 0;
  pid_t got;
  while ((got = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return got > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool FfmpegRun::Exited(bool& ok) {
  if (pid_ <= 0) {
    ok = false;
    return true;
  }
  int status = 0;
  const pid_t got = ::waitpid(pid_, &status, WNOHANG);
  // Zero means still running; an interrupted call counts as running too, and the caller asks
  // again.
  if (got == 0 || (got < 0 && errno == EINTR)) return false;
  pid_ = -1;
  ok = got > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return true;
}

void FfmpegRun::Stop() {
  EndInput();
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  Wait();
}
