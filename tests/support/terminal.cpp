#include "terminal.h"

#include "files.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// The reason a pseudo-terminal cannot be had, or empty; set up fully, as a test would use one.
std::string OpenFailure(int &master, int &slave, std::string &path) {
  master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  slave = -1;
  if (master < 0)
    return std::string("no pseudo-terminal can be opened here (/dev/ptmx: ") +
           std::strerror(errno) + ")";
  if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname(master) == nullptr)
    return std::string("/dev/ptmx gives no usable pseudo-terminal here: ") + std::strerror(errno);
  struct winsize size = {};
  size.ws_row = 50;
  size.ws_col = 1000;
  ioctl(master, TIOCSWINSZ, &size);
  path = ptsname(master);
  slave = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  struct termios mode;
  if (slave < 0 || tcgetattr(slave, &mode) != 0)
    return "the pseudo-terminal " + path + " cannot be opened: " + std::strerror(errno);
  cfmakeraw(&mode);
  tcsetattr(slave, TCSANOW, &mode);
  return "";
}

} // namespace

std::string TerminalMissing() {
  static const std::string missing = [] {
    int master, slave;
    std::string path;
    std::string why = OpenFailure(master, slave, path);
    if (slave >= 0)
      close(slave);
    if (master >= 0)
      close(master);
    return why;
  }();
  return missing;
}

PseudoTerminal::PseudoTerminal() {
  if (!OpenFailure(master_, slave_, path_).empty())
    path_.clear();
}

int PseudoTerminal::DuplicateReader() const { return fcntl(master_, F_DUPFD_CLOEXEC, 0); }

PseudoTerminal::~PseudoTerminal() {
  if (slave_ >= 0)
    close(slave_);
  if (master_ >= 0)
    close(master_);
}

std::string PseudoTerminal::ReadAll() {
  if (slave_ >= 0)
    close(slave_);
  slave_ = -1;
  return master_ >= 0 ? ReadToEnd(master_) : std::string();
}
