#include <windows.h>
// windows.h first: bcrypt.h relies on its types.
#include <bcrypt.h>

#include <algorithm>
#include <climits>
#include <string>

#include "os/random.h"

namespace tovra::os {
namespace {

using ProcessPrngFn = BOOL(WINAPI*)(PBYTE, SIZE_T);

// ProcessPrng is exported by bcryptprimitives.dll on current Windows but is absent from
// older systems and from Wine 8, so it is looked up once at run time. The module stays
// loaded for the life of the process.
ProcessPrngFn process_prng() noexcept {
  static const ProcessPrngFn fn = []() noexcept -> ProcessPrngFn {
    HMODULE module =
        ::LoadLibraryExW(L"bcryptprimitives.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) return nullptr;
    // GetProcAddress returns a generic FARPROC; the real signature is ProcessPrngFn.
    return reinterpret_cast<ProcessPrngFn>(  // NOLINT(*-reinterpret-cast): see above
        reinterpret_cast<void*>(::GetProcAddress(module, "ProcessPrng")));
  }();
  return fn;
}

}  // namespace

Status fill_random(std::span<std::byte> out) noexcept {
  auto* bytes = reinterpret_cast<PUCHAR>(out.data());  // NOLINT(*-reinterpret-cast): byte view
  if (const ProcessPrngFn prng = process_prng()) {
    // Documented to always succeed and fill the whole buffer.
    prng(bytes, out.size());
    return {};
  }
  std::size_t filled = 0;
  while (filled < out.size()) {
    const std::size_t chunk = std::min<std::size_t>(out.size() - filled, ULONG_MAX);
    const NTSTATUS status = ::BCryptGenRandom(nullptr, bytes + filled, static_cast<ULONG>(chunk),
                                              BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!BCRYPT_SUCCESS(status)) {
      return fail("BCryptGenRandom failed with status " +
                  std::to_string(static_cast<unsigned long>(status)));
    }
    filled += chunk;
  }
  return {};
}

}  // namespace tovra::os
