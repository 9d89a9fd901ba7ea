// Room for the C++ runtime's exception objects.
//
// The runtime linked into the door would set aside a 71 kB emergency pool at every start, before
// main(), for throwing when the heap is full: one more allocation, mapping and page touched in
// each call's start-up. These four functions stand in for the runtime's own (its allocation
// file is then not linked at all): each exception is taken from the heap as it is thrown, as the
// runtime does too, and two slots in the program's data are kept for a throw that finds the heap
// full (a bad_alloc), never touched otherwise. The door is single-threaded, and so is this.
#include "platform/ExceptionMemory.h"

#include <unwind.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>

// ARM's exception ABI lays the record out differently: there the runtime keeps its own.
#if !defined(__ARM_EABI_UNWINDER__)

namespace {

// The record the runtime keeps in front of each thrown object: the C++ ABI's exception header,
// with the reference count the GNU runtime keeps before it. Only its size is used here.
struct ExceptionHeader {
  void* type;
  void (*destroy)(void*);
  void (*unexpected)();
  void (*terminate)();
  ExceptionHeader* next;
  int handlerCount;
  int handlerSwitchValue;
  const unsigned char* actionRecord;
  const unsigned char* languageData;
  std::uintptr_t catchTemp;
  void* adjustedPointer;
  _Unwind_Exception unwindHeader;
};
struct CountedHeader {
  int referenceCount;
  ExceptionHeader header;
};
constexpr std::size_t kRecordBytes = sizeof(CountedHeader);

// Room for a bad_alloc, or one of the door's own errors, with its record.
constexpr std::size_t kSlotBytes = 384;
constexpr int kSlots = 2;
alignas(16) unsigned char reserve[kSlots][kSlotBytes];
bool slotTaken[kSlots];

void* take(std::size_t bytes) {
  if (void* p = std::malloc(bytes)) return p;
  for (int i = 0; i < kSlots; ++i)
    if (!slotTaken[i] && bytes <= kSlotBytes) {
      slotTaken[i] = true;
      return reserve[i];
    }
  std::terminate();  // as the runtime does once its own pool is spent
}

void giveBack(void* p) {
  for (int i = 0; i < kSlots; ++i)
    if (p == reserve[i]) {
      slotTaken[i] = false;
      return;
    }
  std::free(p);
}

}  // namespace

extern "C" {

void* __cxa_allocate_exception(std::size_t thrownBytes) noexcept {
  auto* p = static_cast<unsigned char*>(take(thrownBytes + kRecordBytes));
  std::memset(p, 0, kRecordBytes);
  return p + kRecordBytes;
}

void __cxa_free_exception(void* thrown) noexcept { giveBack(static_cast<unsigned char*>(thrown) - kRecordBytes); }

// A rethrown exception_ptr's own record, with no object after it.
ExceptionHeader* __cxa_allocate_dependent_exception() noexcept {
  void* p = take(sizeof(ExceptionHeader));
  std::memset(p, 0, sizeof(ExceptionHeader));
  return static_cast<ExceptionHeader*>(p);
}

void __cxa_free_dependent_exception(ExceptionHeader* e) noexcept { giveBack(e); }

}  // extern "C"

std::size_t platform::exceptionRecordBytes() { return kRecordBytes; }

#else

std::size_t platform::exceptionRecordBytes() { return 0; }

#endif
