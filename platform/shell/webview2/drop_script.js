// Files dropped on the window, for the window's drag-drop event. The engine takes a drop on
// the view's own window, so the host hears of it only from the page: the top document hands
// the dropped File objects over with postMessageWithAdditionalObjects, and the host reads
// their paths. A page's own drop zone gets its drop as in a browser; outside one, the drop
// is taken here so that the engine does not open the file in place of the page.
(function () {
  "use strict";
  var webview = window.chrome && window.chrome.webview;
  if (window !== window.top || !webview || !webview.postMessageWithAdditionalObjects) return;
  var post = webview.postMessageWithAdditionalObjects.bind(webview);
  function carriesFiles(event) {
    var types = event.dataTransfer && event.dataTransfer.types;
    return !!types && Array.prototype.indexOf.call(types, "Files") >= 0;
  }
  // A drop comes only where the dragover was taken: outside the page's drop zones, here.
  window.addEventListener("dragover", function (event) {
    if (carriesFiles(event) && !event.defaultPrevented) event.preventDefault();
  });
  // Seen first, whatever the page does with it.
  window.addEventListener("drop", function (event) {
    if (!carriesFiles(event) || !event.dataTransfer.files.length) return;
    var scale = window.devicePixelRatio || 1;
    post({ tovraDrop: { x: Math.round(event.clientX * scale), y: Math.round(event.clientY * scale) } },
         event.dataTransfer.files);
  }, true);
  window.addEventListener("drop", function (event) {
    if (carriesFiles(event)) event.preventDefault();
  });
})();
