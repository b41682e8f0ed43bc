#include "terminal.h"

#include "files.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

PseudoTerminal::PseudoTerminal() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
    std::abort();
  struct winsize size = {};
  size.ws_row = 50;
  size.ws_col = 1000;
  ioctl(master_, TIOCSWINSZ, &size);
  path_ = ptsname(master_);
  slave_ = open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  struct termios mode;
  if (slave_ < 0 || tcgetattr(slave_, &mode) != 0)
    std::abort();
  cfmakeraw(&mode);
  tcsetattr(slave_, TCSANOW, &mode);
}

int PseudoTerminal::DuplicateReader() const { return fcntl(master_, F_DUPFD_CLOEXEC, 0); }

PseudoTerminal::~PseudoTerminal() {
  if (slave_ >= 0)
    close(slave_);
  close(master_);
}

std::string PseudoTerminal::ReadAll() {
  close(slave_);
  slave_ = -1;
  return ReadToEnd(master_);
}
