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
  var parse = JSON.parse;
  var stringify = JSON.stringify;
  var Event = CustomEvent;
  window.addEventListener("tovra-ipc", function (event) {
    var text = event.detail;
    if (typeof text !== "string") return;
    var msg;
    try {
      msg = parse(text);
    } catch (e) {
      return;
    }
    if (msg === null || typeof msg !== "object" || typeof msg.cmd !== "string" ||
        typeof msg.id !== "number") {
      return;
    }
    var out = { cmd: msg.cmd, id: msg.id, url: document.URL };
    if (typeof msg.bytes === "string") {
      out.bytes = msg.bytes;
    } else {
      out.args = msg.args === undefined ? {} : msg.args;
    }
    post(stringify(out)).then(function (reply) {
      if (typeof reply !== "string") return;
      window.dispatchEvent(new Event("tovra-ipc-reply", { detail: reply }));
    }, function () {});
  });
})();
