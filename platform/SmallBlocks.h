// Small blocks for the door's own objects, carved from one region of the program's data.
//
// The C library's heap costs a call's start-up more than the door's few hundred small objects
// need: its first use sets the heap up, grows it by a system call and runs through pages of
// the library's code of its own (measured: about 3 per cent of a bare program's CPU to its first
// screen). The door's objects (strings, a screen's text, the table's rows) come from here
// instead, in 16-byte steps up to a kilobyte, and a block given back is kept for the next of its
// size. What does not fit, or once the region is spent, is left to the C library. The door is
// single-threaded, and so is this.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

class SmallBlocks {
 public:
  static constexpr std::size_t kStep = 16;       // every block's alignment and size step
  static constexpr std::size_t kLargest = 1024;  // larger asks go to the C library

  constexpr SmallBlocks(unsigned char* room, std::size_t size) : room_(room), size_(size) {}
  SmallBlocks(const SmallBlocks&) = delete;
  SmallBlocks& operator=(const SmallBlocks&) = delete;

  /// A block of at least bytes, aligned to kStep; nullptr where it is too large or the room is spent.
  void* take(std::size_t bytes);
  /// Takes a block back for reuse; false where p is not one of these blocks (nothing done).
  bool give(void* p);

 private:
  static constexpr std::size_t kSizes = kLargest / kStep;
  struct Free {
    Free* next;
  };

  unsigned char* room_;
  std::size_t size_;
  std::size_t used_ = 0;
  Free* free_[kSizes + 1] = {};  // by size in steps: the blocks given back
};

}  // namespace platform
