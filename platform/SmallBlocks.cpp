#include "platform/SmallBlocks.h"

#include <cstring>
#include <new>

namespace platform {

// Each block has a header of one step in front of it that holds its size in steps, so that a
// block given back without its size goes to the right list.
void* SmallBlocks::take(std::size_t bytes) {
  if (bytes > kLargest) return nullptr;
  const std::size_t steps = bytes == 0 ? 1 : (bytes + kStep - 1) / kStep;
  if (Free* f = free_[steps]) {
    free_[steps] = f->next;
    return f;
  }
  const std::size_t need = (steps + 1) * kStep;
  if (size_ - used_ < need) return nullptr;
  unsigned char* at = room_ + used_;
  used_ += need;
  std::memcpy(at, &steps, sizeof steps);
  return at + kStep;
}

bool SmallBlocks::give(void* p) {
  const auto at = reinterpret_cast<std::uintptr_t>(p), first = reinterpret_cast<std::uintptr_t>(room_);
  if (at < first + kStep || at >= first + used_) return false;
  std::size_t steps = 0;
  std::memcpy(&steps, static_cast<unsigned char*>(p) - kStep, sizeof steps);
  free_[steps] = ::new (p) Free{free_[steps]};
  return true;
}

}  // namespace platform
