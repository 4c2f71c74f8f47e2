/*
 * Runs a program as a child process under a time limit, and keeps an Xvfb server alive for as long
 * as its owner object exists. The child writes records, one per line, to descriptor 3 and ordinary
 * output to 1 and 2; the parent polls both pipes, passes each complete record to a callback and
 * keeps the tail of the output. The child leads its own process group, so that whatever it started
 * can be killed with it. Both launches prepare their arguments before the fork and move
 * descriptors out of the way before placing them.
 */
#include "tools/tessel-host/check_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tessel/core/format.h"

// Declared outside the namespace so that it names the C library's own variable.
extern char** environ;

namespace tessel::host::cli::check {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// 64 KiB, counted from the end: the latest output is kept and the oldest dropped.
constexpr size_t kOutputKept = 64 * 1024;

// The result points into the strings of `v`, which must outlive it and stay unchanged. The closing
// null is how exec finds the end of the list.
std::vector<char*> pointers(std::vector<std::string>& v) {
  std::vector<char*> p;
  for (std::string& s : v) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

// A copy of a descriptor above 0 to 3, the ones a child's descriptors are
// put on (the original stays open until the child closes it). When the
// command was started with a standard descriptor closed, a pipe of its own
// may sit on one of those: put there with dup2 it would keep its
// close-on-exec flag, or be overwritten by the next. Async-signal-safe.
int aboveTargets(int fd) { return fd < 0 ? fd : ::fcntl(fd, F_DUPFD, 4); }

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void becomeChild(pid_t parent, int records, int output, const char* program, char* const* argv,
                              char* const* envp) {
  ::setpgid(0, 0);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // If the parent died before prctl took effect, no death signal would ever come; a changed parent
  // shows that case.
  if (::getppid() != parent) ::_exit(127);
  records = aboveTargets(records);
  output = aboveTargets(output);
  int null = ::open("/dev/null", O_RDONLY);
  if (null >= 0) ::dup2(null, 0);
  // Both streams share one pipe, so their text arrives in the order it was written.
  if (output >= 0) {
    ::dup2(output, 1);
    ::dup2(output, 2);
  }
  if (records >= 0) ::dup2(records, 3);
  // Nothing else of the command's stays open in the child.
  for (int fd = 4; fd < 1024; ++fd) ::close(fd);
  ::execve(program, argv, envp);
  ::_exit(127);
}

// Draining a pipe reads until nothing is left; on a blocking descriptor that last read would hang
// while some process still held the other end.
void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

std::string SignalName(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGABRT:
      return "SIGABRT";
    case SIGBUS:
      return "SIGBUS";
    case SIGFPE:
      return "SIGFPE";
    case SIGILL:
      return "SIGILL";
    case SIGKILL:
      return "SIGKILL";
    case SIGTERM:
      return "SIGTERM";
    case SIGTRAP:
      return "SIGTRAP";
    case SIGPIPE:
      return "SIGPIPE";
    case SIGSYS:
      return "SIGSYS";
    default:
      return Sprintf("signal %d", sig);
  }
}

std::vector<std::string> EnvironmentWithout(std::initializer_list<std::string_view> names) {
  std::vector<std::string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    bool drop = false;
    for (std::string_view n : names) {
      // The name must match up to the equals sign: PATH drops "PATH=/bin" but keeps "PATHS=x". The
      // size test comes first so that the index stays inside the entry.
      drop = drop || (entry.size() > n.size() && entry.starts_with(n) && entry[n.size()] == '=');
    }
    if (!drop) out.emplace_back(entry);
  }
  return out;
}

// When a pipe or the fork fails, `why` is set and nothing has run. The callbacks may be empty, and
// they run on the calling thread, so a slow one delays the reading and the deadline test.
ChildEnd RunChild(const ChildSpec& spec, const std::function<void(std::string_view)>& onRecord,
                  const std::function<void()>& onTick) {
  ChildEnd end;
  int rec[2], out[2];
  if (::pipe2(rec, O_CLOEXEC) != 0) {
    end.why = Sprintf("pipe: %s", std::strerror(errno));
    return end;
  }
  if (::pipe2(out, O_CLOEXEC) != 0) {
    end.why = Sprintf("pipe: %s", std::strerror(errno));
    ::close(rec[0]);
    ::close(rec[1]);
    return end;
  }
  // Copied because exec takes pointers to non-const characters, and built before the fork so that
  // the child has nothing to allocate.
  std::vector<std::string> args = spec.args, env = spec.env;
  std::vector<char*> argv = pointers(args), envp = pointers(env);
  Clock::time_point started = Clock::now();
  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid == 0) becomeChild(parent, rec[1], out[1], spec.program.c_str(), argv.data(), envp.data());
  ::close(rec[1]);
  ::close(out[1]);
  // The write ends are closed in the parent first: while it held them, the pipes would never
  // report their end.
  if (pid < 0) {
    end.why = Sprintf("fork: %s", std::strerror(errno));
    ::close(rec[0]);
    ::close(out[0]);
    return end;
  }
  // Also here, so that a kill right after the fork finds the group.
  ::setpgid(pid, pid);
  setNonBlocking(rec[0]);
  setNonBlocking(out[0]);

  Clock::time_point deadline = started + spec.limit;
  std::string pending;
  pollfd fds[2] = {{rec[0], POLLIN, 0}, {out[0], POLLIN, 0}};
  int status = 0;
  bool exited = false, timedOut = false;
  Clock::time_point lastTick = started;
  auto take = [&](int i, const char* buf, size_t got) {
    if (i == 0) {
      pending.append(buf, got);
      // A read can end inside a line, so the rest waits in `pending`: "a\nb" followed by "c\n"
      // gives the records "a" and "bc". The view passed on is valid only during the callback, as
      // the erase follows.
      for (size_t nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
        if (onRecord) onRecord(std::string_view(pending).substr(0, nl));
        pending.erase(0, nl + 1);
      }
    } else {
      end.output.append(buf, got);
      // Trimmed only past 128 KiB, back to 64 KiB, so the text is not moved on every read.
      if (end.output.size() > 2 * kOutputKept) end.output.erase(0, end.output.size() - kOutputKept);
    }
  };
  auto drain = [&] {
    for (int i = 0; i < 2; ++i) {
      char buf[8192];
      ssize_t got;
      while (fds[i].fd >= 0 && (got = ::read(fds[i].fd, buf, sizeof buf)) > 0) take(i, buf, static_cast<size_t>(got));
    }
  };
  for (;;) {
    Clock::time_point now = Clock::now();
    if (now >= deadline) {
      timedOut = true;
      break;
    }
    if (now - lastTick >= 200ms) {
      lastTick = now;
      if (onTick) onTick();
    }
    if (fds[0].fd < 0 && fds[1].fd < 0) {
      // Both pipes closed: wait for the exit itself, still within the limit.
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        exited = true;
        break;
      }
      ::usleep(5000);
      continue;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    // Capped at 200 ms so that ticks and the exit test go on while the child is silent.
    int wait = static_cast<int>(std::min<long long>(left, 200));
    int n = ::poll(fds, 2, wait);
    if (n < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[8192];
      ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        take(i, buf, static_cast<size_t>(got));
      } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
        ::close(fds[i].fd);
        // poll skips negative descriptors, and the loop uses the same mark to see that both pipes
        // have ended.
        fds[i].fd = -1;
      }
    }
    // The child has gone while something it started may still hold the
    // pipes: take what is in them and stop.
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      exited = true;
      drain();
      break;
    }
  }
  // Whatever the child left running goes with it.
  ::kill(-pid, SIGKILL);
  // A child already collected above must not be waited for again; otherwise the kill makes this
  // wait end.
  if (!exited) ::waitpid(pid, &status, 0);
  for (pollfd& f : fds) {
    if (f.fd >= 0) ::close(f.fd);
  }
  if (end.output.size() > kOutputKept) end.output.erase(0, end.output.size() - kOutputKept);
  end.seconds = std::chrono::duration<double>(Clock::now() - started).count();
  // Tested before the status, because a child killed at the limit would otherwise count as ended
  // by SIGKILL.
  if (timedOut) {
    end.how = ChildEnd::How::TimedOut;
  } else if (WIFSIGNALED(status)) {
    end.how = ChildEnd::How::Signaled;
    end.code = WTERMSIG(status);
  } else {
    end.how = ChildEnd::How::Exited;
    end.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return end;
}

Result<std::unique_ptr<PrivateDisplay>> PrivateDisplay::Start() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Unexpected(Errorf("--xvfb: pipe: %s", std::strerror(errno)));
  std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset", "-screen", "0",
                                   "1280x1024x24"};
  std::vector<char*> argv = pointers(args);
  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
    int displayFd = aboveTargets(fds[1]);
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    ::dup2(displayFd, 3);
    for (int fd = 4; fd < 1024; ++fd) ::close(fd);
    ::execvp("Xvfb", argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    return Unexpected(Errorf("--xvfb: fork: %s", std::strerror(errno)));
  }
  // Owned from here on, so that each later return, failures included, ends the server through the
  // destructor.
  std::unique_ptr<PrivateDisplay> d(new PrivateDisplay());
  d->pid_ = pid;
  // Xvfb writes its display number once it accepts connections.
  std::string number;
  Clock::time_point deadline = Clock::now() + 10s;
  pollfd p{fds[0], POLLIN, 0};
  while (Clock::now() < deadline && number.find('\n') == std::string::npos) {
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[64];
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    // The pipe ends without a number when Xvfb exits early or could not be executed.
    if (n <= 0) break;
    number.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
  // Only digits are accepted, so "99\n" becomes the display name ":99".
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
    return Unexpected(Error::New("--xvfb: Xvfb did not start (is the xvfb package installed?)"));
  }
  d->name_ = ":" + number;
  return d;
}

PrivateDisplay::~PrivateDisplay() {
  // Signals are sent only to a real child, since kill gives 0 and negative numbers a wider
  // meaning. The wait then collects the process.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

}  // namespace tessel::host::cli::check
