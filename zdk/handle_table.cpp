// A session is shared out, so a call that is under way keeps its port alive
// while another thread closes the handle.
#include "zdk/handle_table.h"

#include <climits>

namespace zdk {

int32_t HandleTable::add(std::shared_ptr<PortSession> session) {
    std::lock_guard<std::mutex> lock(mutex_);
    // INT32_MAX itself is never handed out, since counting past it would overflow; once next_ gets
    // there, each further add returns -1, even if the ports opened earlier are closed.
    if (next_ == INT32_MAX)
        return -1;
    const int32_t handle = next_++;
    sessions_.emplace(handle, std::move(session));
    return handle;
}

std::shared_ptr<PortSession> HandleTable::find(int32_t handle) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = sessions_.find(handle);
    return it == sessions_.end() ? nullptr : it->second;
}

std::shared_ptr<PortSession> HandleTable::remove(int32_t handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = sessions_.find(handle);
    if (it == sessions_.end())
        return nullptr;
    // Moved out before the erase and returned, so if this is the last reference the session is
    // destroyed in the caller, after the mutex is released.
    auto session = std::move(it->second);
    sessions_.erase(it);
    return session;
}

std::shared_ptr<PortSession> HandleTable::openedAs(int32_t portIndex) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Handles only grow, so walking from the end meets the newest first: with handles 3 and 7 on
    // one index, 7 is returned.
    for (auto it = sessions_.rbegin(); it != sessions_.rend(); ++it)
        if (it->second->portIndex() == portIndex)
            return it->second;
    return nullptr;
}

HandleTable &handleTable() {
    static HandleTable table;
    return table;
}

} // namespace zdk
