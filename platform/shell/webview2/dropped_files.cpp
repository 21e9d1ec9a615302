/*
 * Reads a drop message from the page in two halves: the JSON carries the position under tovraDrop,
 * and the objects sent along with it carry the files. A message of another kind, or one that
 * yields no path, gives nothing, so the caller can treat it as something else.
 */
#include "shell/webview2/dropped_files.h"

#include <nlohmann/json.hpp>

#include "shell/webview2/com.h"
#include "shell/webview2/engine_text.h"

namespace tovra::shell::webview2 {

std::optional<DroppedFiles> dropped_files(ICoreWebView2WebMessageReceivedEventArgs& args) {
  Com<ICoreWebView2WebMessageReceivedEventArgs2> args2;
  // The attached objects are reachable only through this later interface; a runtime without it
  // reports no drop.
  if (FAILED(args.QueryInterface(IID_ICoreWebView2WebMessageReceivedEventArgs2,
                                 reinterpret_cast<void**>(args2.put()))) ||
      !args2) {
    return std::nullopt;
  }
  LPWSTR json = nullptr;
  if (FAILED(args.get_WebMessageAsJson(&json))) return std::nullopt;
  // With exceptions turned off, bad JSON gives a discarded value, which is not an object and so
  // fails the next test.
  const nlohmann::json message = nlohmann::json::parse(take_utf8_text(json), nullptr, false);
  if (!message.is_object() || !message.contains("tovraDrop")) return std::nullopt;
  const nlohmann::json& where = message["tovraDrop"];
  Com<ICoreWebView2ObjectCollectionView> objects;
  UINT32 count = 0;
  if (FAILED(args2->get_AdditionalObjects(objects.put())) || !objects ||
      FAILED(objects->get_Count(&count))) {
    return std::nullopt;
  }
  DroppedFiles dropped;
  for (UINT32 i = 0; i < count; ++i) {
    Com<IUnknown> object;
    Com<ICoreWebView2File> file;
    LPWSTR path = nullptr;
    // Entries may be null, or other kinds of object than files.
    if (FAILED(objects->GetValueAtIndex(i, object.put())) || !object ||
        FAILED(
            object->QueryInterface(IID_ICoreWebView2File, reinterpret_cast<void**>(file.put()))) ||
        !file || FAILED(file->get_Path(&path))) {
      // Skips this entry alone; the other files of the drop still count.
      continue;
    }
    std::string text = take_utf8_text(path);
    if (!text.empty()) dropped.paths.push_back(std::move(text));
  }
  if (dropped.paths.empty()) return std::nullopt;
  // Falls back to 0 when tovraDrop is not an object or the key is missing or not an integer: 12 is
  // taken as it is, 12.5 becomes 0.
  auto coordinate = [&where](const char* key) {
    if (!where.is_object()) return 0;
    auto found = where.find(key);
    return found != where.end() && found->is_number_integer() ? found->get<int>() : 0;
  };
  dropped.x = coordinate("x");
  dropped.y = coordinate("y");
  return dropped;
}

}  // namespace tovra::shell::webview2
