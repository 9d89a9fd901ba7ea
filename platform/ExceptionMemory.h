// Room for the C++ runtime's exception objects: taken from the heap as each is thrown, with a
// small reserve for the moment the heap is full.
#pragma once

#include <cstddef>

namespace platform {

/// The bytes the runtime keeps in front of each thrown object (its exception record), as this
/// file lays them out; 0 where the runtime's own allocation is kept (ARM's EHABI).
std::size_t exceptionRecordBytes();

}  // namespace platform
