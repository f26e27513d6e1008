#include "store/Conversation.h"

#include "store/RegIniFile.h"
#include "store/Registry.h"

#include <memory>
#include <optional>
#include <vector>

namespace store::conversation {

namespace {

struct State {
    // For each handler under way, outermost first: how many waits for the user there had been
    // when it began. A conversation belongs to the outermost handler that began since the last
    // wait, so that a handler run by another shares that one's, and a timer's tick under a box
    // has one of its own.
    std::vector<quint64> handlers;
    quint64 waits = 0;
    // The connection, while a conversation is under way or a handle holds it.
    std::unique_ptr<Registry> registry;
    int handles = 0;
    bool underWay = false;
    size_t owner = 0; // the owner's depth: 1 for the outermost handler
    // The error of the conversation's first write, raised when its writes are lost.
    bool wrote = false;
    QString firstWriteFailure;
    // The error of a conversation whose writes a commit before a wait could not keep, raised when
    // its owner ends.
    std::optional<QString> lost;
    size_t lostOwner = 0;
};

thread_local State state;

size_t ownerNow(const State& s)
{
    for (size_t i = 0; i < s.handlers.size(); ++i) {
        if (s.handlers[i] == s.waits)
            return i + 1;
    }
    return s.handlers.size();
}

// Ends the conversation's transaction; false when it had written and the writes are gone.
bool commit(State& s)
{
    s.underWay = false;
    const bool kept = s.registry->finish() || !s.wrote;
    if (s.handles == 0)
        s.registry.reset();
    return kept;
}

} // namespace

void handlerBegins()
{
    state.handlers.push_back(state.waits);
}

void handlerEnds()
{
    State& s = state;
    if (s.handlers.empty())
        return;
    s.handlers.pop_back();
    const size_t depth = s.handlers.size();
    std::optional<QString> failed;
    if (s.underWay && s.owner > depth && !commit(s))
        failed = s.firstWriteFailure;
    if (s.lost && s.lostOwner > depth) {
        if (!failed)
            failed = s.lost;
        s.lost.reset();
    }
    if (failed)
        throw ERegistryException(*failed);
}

void beforeWaiting()
{
    State& s = state;
    ++s.waits;
    if (!s.underWay)
        return;
    const size_t owner = s.owner;
    if (!commit(s) && !s.lost) {
        s.lost = s.firstWriteFailure;
        s.lostOwner = owner;
    }
}

Registry* join()
{
    State& s = state;
    if (s.handlers.empty())
        return nullptr;
    ++s.handles;
    if (!s.registry)
        s.registry = std::make_unique<Registry>(Registry::ReadWrite, Registry::UntilFinished);
    return s.registry.get();
}

void leave()
{
    State& s = state;
    --s.handles;
    if (s.handles == 0 && !s.underWay)
        s.registry.reset();
}

void touch()
{
    State& s = state;
    if (s.underWay)
        return;
    s.underWay = true;
    s.owner = ownerNow(s);
    s.wrote = false;
    s.firstWriteFailure.clear();
}

void touchWrite(const char* failure, const QString& name)
{
    touch();
    if (state.wrote)
        return;
    state.wrote = true;
    state.firstWriteFailure = ERegistryException(failure, name).Message();
}

} // namespace store::conversation
