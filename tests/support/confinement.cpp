#include "confinement.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// Older kernel headers lack the later access rights; the ABI version says which the kernel has.
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)
#endif

namespace {

long LandlockAbi() {
  return syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
}

// Runs a shell command confined to the Wine root, silently, and waits for it.
int RunConfinedToWineRoot(const std::string &command) {
  pid_t child = fork();
  if (child == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    if (!ConfineChangesTo({WineRoot()}))
      _exit(125);
    SetWineEnvironment("C.UTF-8");
    execl("/bin/sh", "sh", "-c", command.c_str(), nullptr);
    _exit(127);
  }
  int wstatus = 0;
  if (child < 0 || waitpid(child, &wstatus, 0) != child)
    return -1;
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

} // namespace

bool ConfineChangesTo(const std::vector<std::string> &roots) {
  long abi = LandlockAbi();
  if (abi < 1)
    return false;
  __u64 handled = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                  LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR |
                  LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                  LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO |
                  LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;
  if (abi >= 2)
    handled |= LANDLOCK_ACCESS_FS_REFER;
  if (abi >= 3)
    handled |= LANDLOCK_ACCESS_FS_TRUNCATE;
  struct landlock_ruleset_attr attr = {};
  attr.handled_access_fs = handled;
  int ruleset = static_cast<int>(syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0));
  if (ruleset < 0)
    return false;
  for (const std::string &root : roots) {
    struct landlock_path_beneath_attr beneath = {};
    beneath.allowed_access = handled;
    beneath.parent_fd = open(root.c_str(), O_PATH | O_CLOEXEC);
    if (beneath.parent_fd < 0 && errno == ENOENT)
      continue;
    if (beneath.parent_fd < 0 ||
        syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0) != 0)
      _exit(125);
    close(beneath.parent_fd);
  }
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      syscall(SYS_landlock_restrict_self, ruleset, 0) != 0)
    _exit(125);
  close(ruleset);
  return true;
}

bool ConfinementAvailable() { return LandlockAbi() >= 1; }

bool ConfineChangesBeneath(const std::string &root) { return ConfineChangesTo({root}); }

// Beside the system's temporary directories rather than in the build tree, so that the paths of
// Windows runs, which their command lines hold, are as short wherever the checkout lies; one root
// for each build tree and user, because each has a Wine server of its own.
std::string WineRoot() {
  static const std::string root = [] {
    const char *tmp = std::getenv("TMPDIR");
    std::string base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    uint32_t hash = 2166136261u;
    for (char c : std::string(CROPNAME_BUILD_TREE))
      hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    char tail[32];
    std::snprintf(tail, sizeof tail, "%u-%08x", static_cast<unsigned>(getuid()), hash);
    return base + "/cropname-wine-" + tail;
  }();
  return root;
}
std::string WinePrefix() { return WineRoot() + "/prefix"; }
std::string WineTmp() { return WineRoot() + "/tmp"; }
std::string WineCases() { return WineRoot() + "/cases"; }

void MakeWineRoot() {
  for (const std::string &path : {WineRoot(), WinePrefix(), WineTmp(), WineCases()}) {
    if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
      std::abort();
  }
  // So that whoever finds a root among others can tell whether its build tree is still there.
  std::string marker = WineRoot() + "/build-tree";
  int fd = open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd >= 0) {
    std::string line = std::string(CROPNAME_BUILD_TREE) + "\n";
    (void)!write(fd, line.data(), line.size());
    close(fd);
  }
}

void SetWineEnvironment(const std::string &locale) {
  setenv("WINEPREFIX", WinePrefix().c_str(), 1);
  setenv("TMPDIR", WineTmp().c_str(), 1);
  setenv("WINEDEBUG", "-all", 1);
  // Fontconfig complains on standard error where it finds no cache it may write, as in a home
  // that the confinement keeps it from writing.
  setenv("XDG_CACHE_HOME", WineTmp().c_str(), 1);
  setenv("LC_ALL", locale.c_str(), 1);
}

std::string StartWineServer() {
  if (!ConfinementAvailable())
    return "this kernel has no Landlock, so the Wine server cannot be confined";
  MakeWineRoot();
  std::string registry = WinePrefix() + "/system.reg";
  // The server writes the new prefix's registry only when it exits, so wait for that.
  if (access(registry.c_str(), F_OK) != 0)
    RunConfinedToWineRoot("wineboot -i && wineserver -w");
  if (access(registry.c_str(), F_OK) != 0)
    return "Wine could not set up its prefix " + WinePrefix();
  RunConfinedToWineRoot("wineserver -p30");
  return "";
}
