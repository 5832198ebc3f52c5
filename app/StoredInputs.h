#pragma once
// Where each capture input's choice of source lives in the settings store ("multi_k" and
// its " name", " ports", " source" and " node" values), read and written in one place for
// the input setup window and the headless service alike.

#include "audio/InputChoice.h"
#include "audio/InputEntries.h"

namespace ostrel {

// Input k's (1..12) stored choice; empty parts where nothing is stored.
StoredChoice ReadStoredChoice(int k);
// Stores `entry` as input k's choice.
void WriteStoredChoice(int k, const InputEntry& entry);

}  // namespace ostrel
