#include "console/console.h"
#include "platform/platform.h"
#include "rename/run.h"

int main(int argc, char **argv) {
  platform::StartPlatform(argc, argv);
  StartConsole();
  RunRenames();
}
