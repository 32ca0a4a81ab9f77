#pragma once
// The program's one command handler: takes every call the bridge admits,
// selects the command by its exact name and answers through the call's
// responder.

#include "platform/bridge.h"

// True for the fifteen page commands, with the answer given or, for
// backup_save and print_silent, left to the task started here. False for any
// other name: the call is dropped unanswered.
bool handle_invoke(platform::Invoke call);
