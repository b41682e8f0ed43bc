// CropName.exe with a double in place of the search's NtQueryDirectoryFile: where the directory's
// entries end, it first answers once as the documentation allows, with success and nothing
// returned, the buffer left as the batch before left it. Wine always answers the end itself.
// Before windows.h, whose macros would take the platform layer's own names.
#include "rename/run.h"

#include "platform/win32_ntdll.h"

namespace {

bool answeredEmpty = false;

platform::NtStatus NTAPI QueryEmptyOnceAtTheEnd(HANDLE directory, HANDLE event, PVOID apcRoutine,
                                                PVOID apcContext, platform::NtIoStatusBlock *io,
                                                PVOID information, ULONG length,
                                                int informationClass, BOOLEAN returnSingleEntry,
                                                platform::NtUnicodeString *fileName,
                                                BOOLEAN restartScan) {
  platform::NtStatus status = platform::NtQueryDirectoryFile(
      directory, event, apcRoutine, apcContext, io, information, length, informationClass,
      returnSingleEntry, fileName, restartScan);
  if (status != platform::kStatusNoMoreFiles || answeredEmpty)
    return status;
  answeredEmpty = true;
  io->Status = 0;
  io->Information = 0;
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  platform::QueryDirectory = QueryEmptyOnceAtTheEnd;
  RunProgram(argc, argv);
}
