#pragma once

#include <QString>

namespace store {

class Registry;

// One handler, one conversation: what a handler reads and writes through its handles (and what
// the handlers it runs do) goes through one connection and one transaction, so that a kill
// leaves all of the handler's writes or none of them, and other running copies see them whole.
// The dispatch point tells the store when a handler begins and ends, and when the program is
// about to wait for the user; the store is opened only by a handler's first handle. Per thread.
namespace conversation {

// Costs next to nothing for a handler that never opens a handle.
void handlerBegins();
// Commits what the handler wrote when the conversation is the ending handler's own. Raises
// ERegistryException when its writes could not be kept, or were lost before a wait.
void handlerEnds();
// Commits what was written so far, so that no lock is held while the user looks (a box, a
// dialog, a menu) and what the user is shown is on disk. A handler that runs meanwhile (a
// timer's tick under a box) has a conversation of its own. Never raises: a lost write is raised
// when its handler ends.
void beforeWaiting();

// The handles' side. Inside a handler: the handler's conversation, opened on first use; outside
// every handler: nullptr, and the handle is a conversation of its own.
Registry* join();
void leave();
// Marks the conversation under way before each call of a handle. A write gives the registry
// error it would raise (a format of RegIniFile.h and its name): a commit that loses the writes
// raises the first write's, as that write would have failed on its own.
void touch();
void touchWrite(const char* failure, const QString& name);

} // namespace conversation

} // namespace store
