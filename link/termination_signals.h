// SIGINT, SIGTERM and SIGHUP caught for an orderly end. They are caught, not
// blocked: a blocked mask would be inherited by every process the program
// starts (through Qt, D-Bus or the library), which would then ignore a normal
// kill and outlive it. The handler only notes the signal, on an eventfd that
// the program's loop watches and on one that no one reads, so a signal that
// comes before the loop runs is seen as soon as it does, and a thread that
// watches for a stop sees it whatever the loop has taken.
#pragma once

namespace vostrel {

// Installs the handlers; call first in main. Without an eventfd the signals
// keep their default and end the program at once.
void catchTerminationSignals();

// Readable once a signal has come; -1 when the signals are not caught.
int terminationDescriptor();

// Reads the notes so far; true when there was one. Never blocks.
bool takeTerminationNotes();

// Readable from the first signal on, for good: takeTerminationNotes() leaves
// it as it is. -1 when the signals are not caught.
int terminationWatchDescriptor();

// The last signal caught, 0 before any. Set before either descriptor becomes
// readable, and safe to read from any thread.
int lastTerminationSignal();

} // namespace vostrel
