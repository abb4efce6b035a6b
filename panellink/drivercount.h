// The count of drivers registered in all processes that load the library.
// Each process with registered drivers holds a slot in a data section shared
// by every process, and a named event that lives exactly as long as the
// process (or until its last driver unregisters): a slot whose event is gone
// belongs to a process that ended without unregistering and counts nothing.
#pragma once

#include <cstdint>

// One more or one fewer driver of this process. AddProcessDriver fails only
// when every slot is held by a live process.
bool AddProcessDriver();
void RemoveProcessDriver();

// The drivers registered in live processes.
int32_t LiveDriverCount();

// At library unload: this process's slot dies with its event.
void ReleaseProcessSlot();
