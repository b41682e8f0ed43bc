// Confinement of everything a test runs: Landlock keeps a run's changes beneath its directory, and
// a Windows run's beneath the one root that Wine, its prefix and its server are confined to.
#pragma once

#include <string>
#include <vector>

// Whether this kernel can confine a run's changes (Landlock).
bool ConfinementAvailable();
// In a child process about to run the tool: keeps every change it makes beneath roots, so that a
// test fault, or a tool fault, cannot rename anything of the machine. False where the kernel has
// no Landlock; ends the child with status 125 where it has but the rules cannot be set.
bool ConfineChangesTo(const std::vector<std::string> &roots);

// Confines every later change of the calling process, a child forked by a test, to root as
// RunTool confines the tool; false where the kernel has no Landlock.
bool ConfineChangesBeneath(const std::string &root);

// Everything a Windows run can change lies under one root: Wine's prefix, its TMPDIR (where
// Debian's Wine keeps the server's socket directory, whose name it writes into the prefix) and
// every Windows case directory. The Wine server makes the renames for its clients, so it is
// confined to this root like them; otherwise a confined client could rename anything through it.
// The root is $TMPDIR/cropname-wine-<uid>-<8 hex digits> (/tmp without TMPDIR), the digits a hash
// of the build tree's path, and its file build-tree names that path. It is kept from one run of
// the tests to the next, since setting a prefix up takes many seconds, and holds about 600 MB once
// set up: nothing removes it but the user.
std::string WineRoot();
std::string WinePrefix();
std::string WineTmp();
std::string WineCases();
// Creates the root, its file build-tree and the directories beneath it that are not there yet.
void MakeWineRoot();
// In a child about to run a Wine program.
void SetWineEnvironment(const std::string &locale);
// Sets the prefix up once (several seconds), then keeps a server running between the test
// processes so that each run starts in well under a second. Every server starts confined: the one
// that wineboot starts too, and one that a client starts because none was running inherits the
// client's narrower confinement. Empty when it runs, else why not.
std::string StartWineServer();
