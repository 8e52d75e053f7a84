// The open ports by handle. Handles count up from 1 and are never reused in a
// process, so a handle kept after WComClose is rejected rather than reaching
// another port.
#pragma once

#include "zdk/port_session.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace zdk {

class HandleTable {
  public:
    // -1 when no handle is left.
    int32_t add(std::shared_ptr<PortSession> session);
    std::shared_ptr<PortSession> find(int32_t handle) const;
    std::shared_ptr<PortSession> remove(int32_t handle);
    // The latest port still open that was opened as port index, if any.
    std::shared_ptr<PortSession> openedAs(int32_t portIndex) const;

  private:
    mutable std::mutex mutex_;
    std::map<int32_t, std::shared_ptr<PortSession>> sessions_;
    int32_t next_ = 1;
};

HandleTable &handleTable();

} // namespace zdk
