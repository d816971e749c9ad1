#pragma once
// A process that holds a password keeps its memory to itself: no core file
// when it crashes, and no other process of the same user may attach to it
// or read its memory.
namespace tolvex::platform {

// Call first thing in main, before any secret is read, and again after a
// change of user or group (which gives the system's default back).
void MakeNonDumpable();

} // namespace tolvex::platform
