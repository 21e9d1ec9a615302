// Calls every command the desktop serves through the page API and reports the answers to the
// demo server, then reports the window's events: size, place, focus, close requests (the
// first one is kept, the second lets the window close) and dropped files.
(function () {
  "use strict";

  var api = window.__TOVRA__;
  var out = document.getElementById("out");

  function beacon(report) {
    navigator.sendBeacon("/beacon", JSON.stringify(report));
    out.textContent += JSON.stringify(report) + "\n";
  }

  // A binary answer (a typed array) is reported as {bytes: [...]}, apart from a list.
  function settle(promise) {
    return promise.then(function (value) {
                          if (ArrayBuffer.isView(value)) value = { bytes: Array.from(value) };
                          return { ok: true, value: value };
                        },
                        function (value) { return { ok: false, value: String(value) }; });
  }

  function pngBytes() {
    var canvas = document.createElement("canvas");
    canvas.width = 3;
    canvas.height = 2;
    var context = canvas.getContext("2d");
    context.fillStyle = "#00ff00";
    context.fillRect(0, 0, 3, 2);
    return new Promise(function (resolve) { canvas.toBlob(resolve, "image/png"); })
      .then(function (blob) { return blob.arrayBuffer(); });
  }

  async function sweep() {
    var r = {};
    var invoke = api.core.invoke;
    async function call(key, args) { r[key] = await settle(invoke(key, args)); return r[key].value; }

    for (var name of ["version", "name", "shell_version", "identifier", "bundle_type",
                      "supports_multiple_windows"]) {
      await call("plugin:app|" + name);
    }
    var appHeard = [];
    var listener = await api.app.registerListener("app-ping", function (e) { appHeard.push(e.payload); });
    r["plugin:app|register_listener"] = { ok: true, value: listener.id };
    r["plugin:app|remove_listener"] = await settle(listener.unregister());

    var heard = [];
    var heardByWindow = [];
    var unlisten = await api.event.listen("demo-ping", function (e) { heard.push(e.payload); });
    var unlistenWindow = await api.window.getCurrentWindow().listen("demo-ping", function (e) { heardByWindow.push(e.payload); });
    r["plugin:event|listen"] = { ok: true, value: typeof unlisten };
    r["plugin:event|emit"] = await settle(api.event.emit("demo-ping", { n: 1 }));
    r["plugin:event|emit_to"] = await settle(api.event.emitTo({ kind: "Window", label: "main" }, "demo-ping", { n: 2 }));
    await call("plugin:event|emit_to", { target: "elsewhere", event: "demo-ping", payload: { n: 3 } });
    await new Promise(function (resolve) { setTimeout(resolve, 300); });
    r["plugin:event|unlisten"] = await settle(unlisten());
    await unlistenWindow();
    await api.event.emit("demo-ping", { n: 4 });
    await new Promise(function (resolve) { setTimeout(resolve, 300); });
    r.heard = heard;
    r.heard_by_window = heardByWindow;

    var made = await call("plugin:image|new", { rgba: [255, 0, 0, 255, 0, 0, 255, 128], width: 2, height: 1 });
    await call("plugin:image|size", { rid: made });
    await call("plugin:image|rgba", { rid: made });
    await call("plugin:resources|close", { rid: made });
    r.closed_size = await settle(api.image.size(made));
    var fromBytes = await call("plugin:image|from_bytes", await pngBytes());
    r.from_bytes_size = await settle(api.image.size(fromBytes));
    r.from_bytes_rgba = await settle(api.image.rgba(fromBytes).then(function (a) { return Array.from(a.slice(0, 4)); }));
    r.bad_bytes = await settle(api.image.fromBytes(new Uint8Array([1, 2, 3])));
    var home = r.home = await api.path.resolveDirectory("Home");
    await call("plugin:image|from_path", { path: await api.path.join(home, "picture.png") });

    await call("plugin:path|resolve_directory", { directory: "AppData", path: "logs" });
    await call("plugin:path|resolve", { paths: ["/tmp", "a", "../b"] });
    await call("plugin:path|normalize", { path: "/a//b/./c/.." });
    await call("plugin:path|join", { paths: ["a", "b", "c.txt"] });
    await call("plugin:path|dirname", { path: "/a/b/c.txt" });
    await call("plugin:path|extname", { path: "/a/b/c.txt" });
    await call("plugin:path|basename", { path: "/a/b/c.txt", ext: ".txt" });
    await call("plugin:path|is_absolute", { path: "/a" });

    for (var w of ["get_all_webviews", "webview_position", "webview_size"]) await call("plugin:webview|" + w);
    for (var g of ["get_all_windows", "scale_factor", "inner_position", "outer_position",
                   "inner_size", "outer_size", "is_fullscreen", "is_minimized", "is_maximized",
                   "is_focused", "is_decorated", "is_resizable", "is_maximizable",
                   "is_minimizable", "is_closable", "is_visible", "is_enabled", "title",
                   "current_monitor", "primary_monitor", "available_monitors",
                   "cursor_position", "theme", "is_always_on_top", "activity_name",
                   "scene_identifier", "internal_toggle_maximize"]) {
      await call("plugin:window|" + g);
    }
    await call("plugin:window|monitor_from_point", { x: 1, y: 1 });
    r.missing_point = await settle(invoke("plugin:window|monitor_from_point", { x: 1 }));
    r.css_size = [window.innerWidth, window.innerHeight, window.devicePixelRatio];
    // Opens the developer tools of this dev build, then closes them again.
    await call("plugin:webview|internal_toggle_devtools");
    await settle(invoke("plugin:webview|internal_toggle_devtools"));
    return r;
  }

  async function listenToTheWindow() {
    var win = api.window.getCurrentWindow();
    // What the getters answer once the window has changed: the new size and place.
    var view = api.webviewWindow.getCurrentWebviewWindow().webview;
    async function getters() {
      return {
        inner_size: await win.innerSize(), outer_size: await win.outerSize(),
        webview_size: await view.size(), inner_position: await win.innerPosition(),
        outer_position: await win.outerPosition()
      };
    }
    // The view takes its new size a moment after the window's: asked once the page's own
    // viewport has it (scale 1 here), the getters answer from the view as it now is.
    function viewportIs(size) {
      return new Promise(function (resolve) {
        function check() {
          if (window.innerWidth !== size.width || window.innerHeight !== size.height) return;
          window.removeEventListener("resize", check);
          resolve();
        }
        window.addEventListener("resize", check);
        check();
      });
    }
    await win.onResized(async function (e) {
      await viewportIs(e.payload);
      beacon({ event: "window-event", name: "resized", payload: e.payload, getters: await getters() });
    });
    await win.onMoved(async function (e) {
      beacon({ event: "window-event", name: "moved", payload: e.payload, getters: await getters() });
    });
    await win.onFocusChanged(function (e) { beacon({ event: "window-event", name: "focus", payload: e.payload }); });
    await win.onDragDropEvent(function (e) { beacon({ event: "window-event", name: "drop", payload: e.payload }); });
    var requests = 0;
    await win.onCloseRequested(function (request) {
      requests += 1;
      if (requests === 1) request.preventDefault();
      beacon({ event: "window-event", name: "close-requested", payload: requests });
    });
  }

  if (!api) {
    beacon({ event: "commands", results: null });
    return;
  }
  sweep().then(async function (results) {
    await listenToTheWindow();
    beacon({ event: "commands", href: location.href, results: results });
  });
})();
