#pragma once

// TaskDialogIndirect, looked up at run time: linking it would keep the program from starting
// where Common Controls 6 is missing. Null there; callers fall back to a message box.

#include <commctrl.h>
#include <windows.h>

namespace tovra::shell::webview2 {

using TaskDialogIndirectFn = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

inline TaskDialogIndirectFn task_dialog() noexcept {
  HMODULE controls = ::GetModuleHandleW(L"comctl32.dll");
  if (!controls) controls = ::LoadLibraryW(L"comctl32.dll");
  if (!controls) return nullptr;
  return reinterpret_cast<TaskDialogIndirectFn>(
      reinterpret_cast<void*>(::GetProcAddress(controls, "TaskDialogIndirect")));
}

}  // namespace tovra::shell::webview2
