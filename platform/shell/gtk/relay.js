// The native end of the page's command calls. Runs at document start in the top frame
// only, in a script world of its own, so the page's scripts can neither see the native
// message handler nor change what this script reads: the caller URL sent with each call is
// the URL of the document this script runs in, read here, never one the page supplied.
(function () {
  "use strict";
  if (window !== window.top) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.tovraIpc;
  if (!handler) return;
  var post = handler.postMessage.bind(handler);
  var Event = CustomEvent;
  // The page's text goes on as it is, after the URL and a line feed (a serialized URL has
  // none); the native side reads the call from it and never takes a URL from the page.
  window.addEventListener("tovra-ipc", function (event) {
    var text = event.detail;
    if (typeof text !== "string") return;
    post(document.URL + "\n" + text).then(function (reply) {
      if (typeof reply !== "string") return;
      window.dispatchEvent(new Event("tovra-ipc-reply", { detail: reply }));
    }, function () {});
  });
})();
