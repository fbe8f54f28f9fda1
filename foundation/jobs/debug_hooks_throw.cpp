// The program's own raise entry of the C++ run time, through which the exception log sees every
// throw.
//
// A throw expression calls __cxa_throw with the exception object and its type. This definition,
// being the program's, comes first in the dynamic linker's search order, so throws of the program
// and of its shared libraries (the C++ library's own included) arrive here. Each throw is shown to
// the exception log and then handed, unchanged, to the next definition: the C++ library's, or
// the address sanitizer's, which goes on to the C++ library's.
//
// This file holds no throw expression and does not include <cxxabi.h>: the compiler declares
// __cxa_throw on its own at every throw, with the type as void*, and this definition must agree.
#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <typeinfo>

namespace kr::debug_hooks_detail {

void OnRaise(void* object, const std::type_info* type, const void* address) noexcept;

// Referenced from debug_hooks.cpp, so that a program that uses the hooks always links this file.
void LinkRaiseEntry() noexcept {}

}  // namespace kr::debug_hooks_detail

extern "C" [[noreturn]] void __cxa_throw(void* object, void* type, void (*destructor)(void*));

namespace {

using TCxaThrow = void (*)(void* object, void* type, void (*destructor)(void*));

std::atomic<TCxaThrow> gNextCxaThrow{nullptr};

// The definition after this one; looked up once. Should the search order not lead past this
// file (a library loaded late), the C++ library's own entry is taken.
TCxaThrow NextCxaThrow() noexcept {
  TCxaThrow next = gNextCxaThrow.load(std::memory_order_acquire);
  if (next != nullptr) return next;
  next = reinterpret_cast<TCxaThrow>(::dlsym(RTLD_NEXT, "__cxa_throw"));
  if (next == nullptr || next == &__cxa_throw) {
    next = nullptr;
    if (void* cxx = ::dlopen("libstdc++.so.6", RTLD_NOW | RTLD_NOLOAD)) {
      next = reinterpret_cast<TCxaThrow>(::dlsym(cxx, "__cxa_throw"));
      ::dlclose(cxx);
    }
  }
  if (next == nullptr || next == &__cxa_throw) std::abort();  // no way to raise at all
  gNextCxaThrow.store(next, std::memory_order_release);
  return next;
}

}  // namespace

extern "C" [[noreturn]] void __cxa_throw(void* object, void* type, void (*destructor)(void*)) {
  kr::debug_hooks_detail::OnRaise(object, static_cast<const std::type_info*>(type),
                                  __builtin_return_address(0));
  NextCxaThrow()(object, type, destructor);
  std::abort();  // the run time's entry never returns
}
