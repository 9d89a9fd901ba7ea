// The door's own room for thrown exceptions, checked against the C++ runtime that uses it.
#include "platform/ExceptionMemory.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <exception>
#include <new>
#include <typeinfo>
#include <vector>

#include "Emulation.h"

namespace __cxxabiv1 {
struct __cxa_refcounted_exception;
extern "C" {
void* __cxa_allocate_exception(std::size_t) noexcept;
void __cxa_free_exception(void*) noexcept;
__cxa_refcounted_exception* __cxa_init_primary_exception(void*, std::type_info*, void (*)(void*)) noexcept;
}
}  // namespace __cxxabiv1

TEST(ExceptionMemory, TheRecordInFrontOfAnObject_IsWhereTheRuntimeKeepsIt) {
  if (platform::exceptionRecordBytes() == 0) GTEST_SKIP() << "the runtime keeps its own room here (ARM's EHABI)";
  void* thrown = __cxxabiv1::__cxa_allocate_exception(sizeof(int));
  // The runtime fills in the record at the place its own layout puts it in front of the object.
  auto* record = reinterpret_cast<unsigned char*>(
      __cxxabiv1::__cxa_init_primary_exception(thrown, const_cast<std::type_info*>(&typeid(int)), nullptr));
  EXPECT_EQ(static_cast<std::size_t>(static_cast<unsigned char*>(thrown) - record), platform::exceptionRecordBytes());
  __cxxabiv1::__cxa_free_exception(thrown);

  // Thrown, caught, held and thrown again (the held one takes a record of its own).
  std::exception_ptr held;
  try {
    throw std::runtime_error("first");
  } catch (...) {
    held = std::current_exception();
  }
  try {
    std::rethrow_exception(held);
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "first");
  }
}

TEST(ExceptionMemory, AFullHeap_StillThrowsABadAllocAndAnError_AndGivesTheRoomBack) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's heap does not run out under an address-space limit";
#else
  if (!emulator().empty()) GTEST_SKIP() << "the emulator's own memory counts against the limit";
  EXPECT_EXIT(
      {
        // The address space held where it is, then the heap taken to its last small piece.
        std::vector<void*> hoard;
        hoard.reserve(1 << 18);
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        std::size_t used = 0;
        if (FILE* f = std::fopen("/proc/self/statm", "r")) {
          unsigned long pages = 0;
          if (std::fscanf(f, "%lu", &pages) == 1) used = pages * 4096;
          std::fclose(f);
        }
        limit.rlim_cur = used + (8u << 20);
        setrlimit(RLIMIT_AS, &limit);
        for (std::size_t size = 1 << 20; size >= 16; size /= 2)
          while (void* p = std::malloc(size)) {
            if (hoard.size() == hoard.capacity()) break;
            hoard.push_back(p);
          }
        int caught = 0;
        for (int round = 0; round < 3; ++round) {  // each slot given back is there for the next
          try {
            (void)::operator new(1 << 20);
          } catch (const std::bad_alloc&) {
            ++caught;
          }
          try {
            throw 7;
          } catch (int) {
            ++caught;
          }
        }
        for (void* p : hoard) std::free(p);
        try {
          throw std::runtime_error("the heap is back");
        } catch (const std::runtime_error&) {
          ++caught;
        }
        std::_Exit(caught == 7 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
#endif
}
