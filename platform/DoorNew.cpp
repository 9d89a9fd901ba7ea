// The door's operator new and delete: its objects from small blocks in the program's data,
// the rest from the C library's heap (SmallBlocks.h says why). Linked into the door alone, and
// not into a build with the sanitizers, which keep their own.
//
// Memory from here must come back through this delete. The sysop's terminal module is linked
// with its own C++ runtime and frees only what it made; what it makes and the door frees (a key
// it returns) is not one of these blocks and goes back to the C library.
#include <cstdlib>
#include <new>

#include "platform/SmallBlocks.h"

namespace {

// A call's start-up takes about 3 kB of objects and a whole game under 16 kB; the pages of the
// room it never reaches are never touched.
alignas(platform::SmallBlocks::kStep) unsigned char room[64 * 1024];
constinit platform::SmallBlocks blocks{room, sizeof room};

void* fromHeap(std::size_t bytes) {
  // As the runtime's own operator new: the new-handler, if any, is asked until the heap gives.
  while (true) {
    if (void* p = std::malloc(bytes == 0 ? 1 : bytes)) return p;
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}

void* take(std::size_t bytes) {
  if (void* p = blocks.take(bytes)) return p;
  return fromHeap(bytes);
}

void giveBack(void* p) noexcept {
  if (p && !blocks.give(p)) std::free(p);
}

}  // namespace

void* operator new(std::size_t bytes) { return take(bytes); }
void* operator new[](std::size_t bytes) { return take(bytes); }
void operator delete(void* p) noexcept { giveBack(p); }
void operator delete[](void* p) noexcept { giveBack(p); }
void operator delete(void* p, std::size_t) noexcept { giveBack(p); }
void operator delete[](void* p, std::size_t) noexcept { giveBack(p); }
