#pragma once

// Files dropped on the engine double's view. The engine takes the drop on the view's own
// window; what the host hears of it is what the page's script does with it. With the
// backend's drop script in the page, the page hands the dropped File objects over with
// postMessageWithAdditionalObjects; without it, a drop no page takes opens the file in the
// view, as a top-level navigation to its file: address.

#include <string>
#include <utility>
#include <vector>

#include "engine_double.h"

namespace tovra::shell::webview2::testing {

// A DOM File handed over with a web message:
// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2file
class FileDouble final : public ICoreWebView2FileStub {
 public:
  explicit FileDouble(std::wstring path) : path_(std::move(path)) {}
  HRESULT STDMETHODCALLTYPE get_Path(LPWSTR* out) override { return copy_text(path_, out); }

 private:
  std::wstring path_;
};

// The message's additional objects; entries are null where the page passed null:
// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2objectcollectionview
class ObjectsDouble final : public ICoreWebView2ObjectCollectionViewStub {
 public:
  explicit ObjectsDouble(std::vector<Com<IUnknown>> objects) : objects_(std::move(objects)) {}
  HRESULT STDMETHODCALLTYPE get_Count(UINT32* out) override {
    *out = static_cast<UINT32>(objects_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index, IUnknown** out) override {
    if (index >= objects_.size()) return E_INVALIDARG;
    *out = objects_[index].get();
    if (*out) (*out)->AddRef();
    return S_OK;
  }

 private:
  std::vector<Com<IUnknown>> objects_;
};

// A message of JSON (not text: TryGetWebMessageAsString fails for it) with additional objects:
// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2webmessagereceivedeventargs2
// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2webmessagereceivedeventargs#trygetwebmessageasstring
class ObjectMessageArgs final : public ICoreWebView2WebMessageReceivedEventArgs2Stub {
 public:
  ObjectMessageArgs(std::wstring source, std::wstring json, std::vector<Com<IUnknown>> objects)
      : source_(std::move(source)), json_(std::move(json)), objects_(std::move(objects)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override { return copy_text(source_, out); }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* out) override {
    return copy_text(json_, out);
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* out) override {
    *out = nullptr;
    return E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE
  get_AdditionalObjects(ICoreWebView2ObjectCollectionView** out) override {
    *out = new ObjectsDouble(objects_);
    return S_OK;
  }

 private:
  std::wstring source_;
  std::wstring json_;
  std::vector<Com<IUnknown>> objects_;
};

inline Com<IUnknown> file_object(const std::wstring& path) {
  return Com<IUnknown>::adopt(static_cast<ICoreWebView2File*>(new FileDouble(path)));
}

// The file: address the engine opens for a Windows path ("C:\a b.txt" → "file:///C:/a b.txt").
inline std::wstring file_url(std::wstring path) {
  for (wchar_t& c : path) {
    if (c == L'\\') c = L'/';
  }
  return L"file:///" + path;
}

// The user drops files on the view, outside any drop zone of the page, where the page's
// script finds them at (x, y) in physical pixels. With the drop script in the page the host gets
// its message; else the engine opens the first file in the view (drops from outside are allowed by
// default:
// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2controller4#get_allowexternaldrop).
inline void user_drops_files(ViewDouble& view, const std::vector<std::wstring>& paths, int x,
                             int y) {
  bool script = false;
  for (const std::wstring& added : view.scripts) {
    script = script || added.find(L"postMessageWithAdditionalObjects") != std::wstring::npos;
  }
  if (!script) {
    view.page_navigates(file_url(paths.front()));
    return;
  }
  std::vector<Com<IUnknown>> files;
  for (const std::wstring& path : paths) files.push_back(file_object(path));
  const std::wstring json =
      L"{\"tovraDrop\":{\"x\":" + std::to_wstring(x) + L",\"y\":" + std::to_wstring(y) + L"}}";
  view.post_message(Com<ICoreWebView2WebMessageReceivedEventArgs>::adopt(
      new ObjectMessageArgs(view.source, json, std::move(files))));
}

}  // namespace tovra::shell::webview2::testing
