#include <windows.h>
// windows.h first: the shell and COM headers rely on its types.
#include <objbase.h>
#include <shlobj.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "os/error_text.h"
#include "os/reveal.h"
#include "os/wide_text_win32.h"

namespace tovra::os {
namespace {

struct IdListFree {
  void operator()(ITEMIDLIST* list) const noexcept { ::ILFree(list); }
};
using IdList = std::unique_ptr<ITEMIDLIST, IdListFree>;

Result<IdList> item_id(const std::string& path) {
  auto wide = to_wide(path);
  IdList list(wide ? ::ILCreateFromPathW(wide->c_str()) : nullptr);
  if (!list) return fail("Failed to convert path '" + path + "' to ITEMIDLIST");
  return list;
}

}  // namespace

Result<std::string> absolute_path(std::string_view path) {
  auto wide = to_wide(path);
  if (!wide) return fail(wide.error().message);
  const DWORD size = ::GetFullPathNameW(wide->c_str(), 0, nullptr, nullptr);
  if (size == 0) return fail(system_error_text(static_cast<int>(::GetLastError())));
  std::wstring full(size, L'\0');
  const DWORD length = ::GetFullPathNameW(wide->c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) {
    return fail(system_error_text(static_cast<int>(::GetLastError())));
  }
  full.resize(length);
  return to_utf8(full);
}

Status show_items_in_folder(const std::string& folder, const std::vector<std::string>& items) {
  const ComApartment apartment;
  auto dir = item_id(folder);
  if (!dir) return fail(dir.error().message);
  std::vector<IdList> owned;
  std::vector<LPCITEMIDLIST> selected;
  owned.reserve(items.size());
  for (const std::string& item : items) {
    auto id = item_id(item);
    if (!id) return fail(id.error().message);
    selected.push_back(id->get());
    owned.push_back(std::move(*id));
  }
  const HRESULT hr = ::SHOpenFolderAndSelectItems(dir->get(), static_cast<UINT>(selected.size()),
                                                  selected.data(), 0);
  if (FAILED(hr)) return fail(system_error_text(static_cast<int>(hr)));
  return {};
}

}  // namespace tovra::os
