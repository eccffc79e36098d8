#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <utility>

#include "session/Subscription.h"

namespace zentrel {

// Handlers in the order they were added, each with the key it was added for. A handler may be
// removed, or another added, while the list is being walked: removal only blanks the entry
// (the walk skips it) and the list is compacted once no walk is running; an entry added
// during a walk is seen from the next walk on. Walking allocates nothing. UI thread.
template <typename Key, typename Function>
class HandlerList {
public:
    HandlerList() : m_state(std::make_shared<State>()) {}
    HandlerList(const HandlerList&) = delete;
    HandlerList& operator=(const HandlerList&) = delete;

    Subscription add(Key key, Function function) {
        const uint64_t id = ++m_state->nextId;
        m_state->entries.push_back(Entry{id, std::move(key), std::move(function)});
        std::weak_ptr<State> weak = m_state;
        return Subscription([weak, id] {
            if (auto state = weak.lock()) state->remove(id);
        });
    }

    // Calls visit(key, function) for every live entry in order, until visit returns true.
    template <typename Visit>
    bool walk(Visit&& visit) {
        State& state = *m_state;
        ++state.walking;
        const size_t count = state.entries.size();
        bool stopped = false;
        for (size_t i = 0; i < count && !stopped; ++i) {
            Entry& entry = state.entries[i];
            if (entry.id != 0) stopped = visit(entry.key, entry.function);
        }
        if (--state.walking == 0) state.compact();
        return stopped;
    }

private:
    struct Entry {
        uint64_t id = 0;  // 0: removed
        Key key;
        Function function;
    };
    struct State {
        // A deque: adding during a walk leaves the running entry where it is.
        std::deque<Entry> entries;
        uint64_t nextId = 0;
        int walking = 0;
        bool holes = false;

        void remove(uint64_t id) {
            for (Entry& entry : entries) {
                if (entry.id != id) continue;
                entry.id = 0;
                // The function may be the one running now: keep it alive until the walk ends.
                holes = true;
                if (walking == 0) compact();
                return;
            }
        }
        void compact() {
            if (!holes) return;
            std::erase_if(entries, [](const Entry& e) { return e.id == 0; });
            holes = false;
        }
    };

    std::shared_ptr<State> m_state;
};

}  // namespace zentrel
