// The shell's page API: one global object, __TOVRA__, whose modules send page commands
// through the command bridge. Runs at document start in the page's own world, before any
// script of the page, so everything it relies on is captured here, before a page could
// replace it. Each module but core is built on its first use: most documents use a few
// modules or none, and building all of them for every document would cost the page's process
// about 1.5 MiB. A module may thus be built after the page's scripts have run, so nothing it
// builds may lean on what a page can change: its tables and property descriptors have no
// prototype.
(function () {
  "use strict";
  // The top document only: an engine that runs page scripts in frames as well gets nothing
  // there.
  if (window !== window.top) return;
  if (Object.prototype.hasOwnProperty.call(window, "__TOVRA__")) return;

  var apply = Reflect.apply;
  var defineProperty = Object.defineProperty;
  var freeze = Object.freeze;
  var create = Object.create;
  var assign = Object.assign;
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var isArray = Array.isArray;
  var PromiseCtor = Promise;
  var fromCharCode = String.fromCharCode;
  var toBase64 = window.btoa;
  var Uint8ArrayCtor = Uint8Array;
  var ArrayBufferCtor = ArrayBuffer;
  var isView = ArrayBuffer.isView;
  // The native end of the bridge, put here by the shell for this document only; taken
  // before any page script runs, and gone from the page's reach.
  var post = window.__tovraIpc;
  delete window.__tovraIpc;
  // Names the function that the shell's events for this document are handed to.
  var setEventSink = window.__tovraEvents;
  delete window.__tovraEvents;

  // Calls waiting for their answer, by id. No prototype, so nothing a page adds to
  // Object.prototype can show up here.
  var pending = create(null);
  var nextId = 1;
  var callbacks = create(null);
  var nextCallback = 1;
  var mock = null;

  function constant(object, name, value) {
    defineProperty(object, name, { __proto__: null, value: value, writable: false, enumerable: false, configurable: false });
  }

  // A read-only module property that builds its module on the first read and then always
  // gives that same frozen module.
  function lazyModule(object, name, build) {
    var module = null;
    defineProperty(object, name, {
      __proto__: null,
      get: function () {
        if (module === null) module = freeze(build());
        return module;
      },
      enumerable: false,
      configurable: false
    });
  }

  function bytesToBase64(view) {
    var text = "";
    for (var i = 0; i < view.length; i += 0x8000) {
      text += apply(fromCharCode, null, apply(Array.prototype.slice, view, [i, i + 0x8000]));
    }
    return apply(toBase64, window, [text]);
  }

  function asBytes(args) {
    if (args instanceof ArrayBufferCtor) return new Uint8ArrayCtor(args);
    if (args instanceof Uint8ArrayCtor) return args;
    if (isView(args)) return new Uint8ArrayCtor(args.buffer, args.byteOffset, args.byteLength);
    return null;
  }

  // bytes: a binary answer, where the transport carries it beside the text (a Uint8Array),
  // or the reason it could not be read (a string).
  function onReply(text, bytes) {
    var reply;
    try {
      reply = parse(text);
    } catch (e) {
      return;
    }
    if (reply === null || typeof reply !== "object" || typeof reply.id !== "number") return;
    var call = pending[reply.id];
    if (call === undefined) return;  // not ours, or answered already
    delete pending[reply.id];
    if (typeof bytes === "string") call.reject(bytes);
    else if (reply.ok === true) call.resolve(bytes !== undefined ? bytes : reply.value);
    else call.reject(reply.value);
  }

  function invoke(cmd, args) {
    if (mock !== null) {
      var handler = mock;
      return new PromiseCtor(function (resolve) { resolve(handler(cmd, args)); });
    }
    return new PromiseCtor(function (resolve, reject) {
      var id = nextId++;
      var message = { cmd: String(cmd), id: id };
      var bytes = asBytes(args);
      if (bytes !== null) message.bytes = bytesToBase64(bytes);
      else message.args = args === undefined || args === null ? {} : args;
      var text;
      try {
        text = stringify(message);
      } catch (e) {
        reject(String(e));
        return;
      }
      if (typeof post !== "function") {
        reject("the desktop bridge is not available");
        return;
      }
      pending[id] = { resolve: resolve, reject: reject };
      post(text, onReply);
    });
  }

  function transformCallback(callback, once) {
    var id = nextCallback++;
    callbacks[id] = function (payload) {
      if (once) delete callbacks[id];
      if (typeof callback === "function") callback(payload);
    };
    return id;
  }

  function unregisterCallback(id) {
    delete callbacks[id];
  }

  // One event from the shell: {event, id, handler, payload} for the callback `handler`, or
  // {event, listeners: [[id, handler], ...], payload} for each of this page's listeners that
  // hears it (the payload crosses once; each handler still gets a copy of its own).
  function onEvent(text) {
    var message;
    try {
      message = parse(text);
    } catch (e) {
      return;
    }
    if (message === null || typeof message !== "object") return;
    var listeners = isArray(message.listeners) ? message.listeners : [[message.id, message.handler]];
    var failure = null;
    for (var i = 0; i < listeners.length; i++) {
      var listener = listeners[i];
      var callback = isArray(listener) ? callbacks[listener[1]] : undefined;
      if (typeof callback !== "function") continue;  // unlistened meanwhile
      var payload = i === 0 ? message.payload : parse(text).payload;
      try {
        callback(freeze({ event: message.event, id: listener[0], payload: payload }));
      } catch (e) {
        // One failing handler keeps the event from no other; the first failure still shows.
        if (failure === null) failure = { error: e };
      }
    }
    if (failure !== null) throw failure.error;
  }
  if (typeof setEventSink === "function") setEventSink(onEvent);

  // --- what the modules share ---

  // A module whose functions send one command each: table maps function name to command.
  function commandModule(group, table) {
    var module = create(null);
    for (var name in table) {
      (function (cmd) {
        constant(module, name, function (args) { return invoke(cmd, args); });
      })("plugin:" + group + "|" + table[name]);
    }
    return module;
  }

  // The page's own arguments plus the window's label, when the handle names one.
  function withLabel(label, args) {
    var copy = assign({}, args);
    if (label !== undefined) copy.label = label;
    return copy;
  }

  function Size(kind) {
    return function (width, height) { return freeze({ type: kind, width: width, height: height }); };
  }
  function Position(kind) {
    return function (x, y) { return freeze({ type: kind, x: x, y: y }); };
  }

  // The names of the events the shell emits to a window's pages.
  var windowEventNames = null;
  function windowEvents() {
    if (windowEventNames === null) {
      windowEventNames = freeze({
        RESIZED: "tovra://resized", MOVED: "tovra://moved", FOCUS: "tovra://focus",
        BLUR: "tovra://blur", CLOSE_REQUESTED: "tovra://close-requested",
        SCALE_CHANGE: "tovra://scale-change", THEME_CHANGED: "tovra://theme-changed",
        DRAG_DROP: "tovra://drag-drop"
      });
    }
    return windowEventNames;
  }

  function listen(name, handler, options) {
    var id = transformCallback(handler, false);
    var target = options && options.target !== undefined ? options.target : null;
    return invoke("plugin:event|listen", { event: name, target: target, handler: id }).then(
      function (eventId) {
        return function () {
          unregisterCallback(id);
          return invoke("plugin:event|unlisten", { event: name, eventId: eventId });
        };
      },
      function (error) {
        unregisterCallback(id);
        throw error;
      });
  }

  function once(name, handler, options) {
    var unlisten = null;
    var heard = false;
    return listen(name, function (e) {
      if (heard) return;
      heard = true;
      if (unlisten !== null) unlisten();
      if (typeof handler === "function") handler(e);
    }, options).then(function (stop) {
      unlisten = stop;
      if (heard) stop();
      return stop;
    });
  }

  // The close-request handlers of this document's window. The window closes once they have
  // all run without one calling preventDefault.
  var closeHandlers = [];
  var closeListening = null;
  function runCloseHandlers(e) {
    var prevented = false;
    var request = freeze({
      event: e.event, id: e.id,
      preventDefault: function () { prevented = true; },
      isPreventDefault: function () { return prevented; }
    });
    var runs = [];
    for (var i = 0; i < closeHandlers.length; i++) {
      try {
        runs.push(closeHandlers[i](request));
      } catch (error) {
        runs.push(PromiseCtor.reject(error));
      }
    }
    PromiseCtor.all(runs).then(function () {
      if (!prevented) invoke("plugin:event|emit", { event: "tovra://close-allowed" });
    }, function () { /* a failing handler keeps the window open */ });
  }
  function onCloseRequested(handler) {
    closeHandlers.push(handler);
    if (closeListening === null) {
      closeListening = listen(windowEvents().CLOSE_REQUESTED, runCloseHandlers, { target: { kind: "Window" } });
    }
    return closeListening.then(function () {
      return function () {
        var at = closeHandlers.indexOf(handler);
        if (at >= 0) closeHandlers.splice(at, 1);
        return PromiseCtor.resolve();
      };
    });
  }

  function webviewCommands() {
    return {
      __proto__: null,
      getAllWebviews: "get_all_webviews", position: "webview_position", size: "webview_size",
      toggleDevtools: "internal_toggle_devtools"
    };
  }

  // Window commands take an optional label; without one they act on the calling window.
  function windowCommands() {
    return {
      __proto__: null,
      getAllWindows: "get_all_windows", scaleFactor: "scale_factor",
      innerPosition: "inner_position", outerPosition: "outer_position",
      innerSize: "inner_size", outerSize: "outer_size", isFullscreen: "is_fullscreen",
      isMinimized: "is_minimized", isMaximized: "is_maximized", isFocused: "is_focused",
      isDecorated: "is_decorated", isResizable: "is_resizable", isMaximizable: "is_maximizable",
      isMinimizable: "is_minimizable", isClosable: "is_closable", isVisible: "is_visible",
      isEnabled: "is_enabled", title: "title", currentMonitor: "current_monitor",
      primaryMonitor: "primary_monitor", monitorFromPoint: "monitor_from_point",
      availableMonitors: "available_monitors", cursorPosition: "cursor_position",
      theme: "theme", isAlwaysOnTop: "is_always_on_top", activityName: "activity_name",
      sceneIdentifier: "scene_identifier", toggleMaximize: "internal_toggle_maximize",
      setTitle: "set_title"
    };
  }

  // A handle's listeners hear what is emitted to its window; the current window's handle
  // (no label) leaves the label to the shell, which knows the calling window.
  function addWindowEvents(handle, label) {
    var target = label === undefined ? { kind: "Window" } : { kind: "Window", label: label };
    var names = windowEvents();
    function on(name, map) {
      return function (handler) {
        return listen(name, function (e) {
          handler(map ? map(e) : e);
        }, { target: target });
      };
    }
    constant(handle, "listen", function (name, handler) { return listen(name, handler, { target: target }); });
    constant(handle, "once", function (name, handler) { return once(name, handler, { target: target }); });
    constant(handle, "onResized", on(names.RESIZED));
    constant(handle, "onMoved", on(names.MOVED));
    constant(handle, "onScaleChanged", on(names.SCALE_CHANGE));
    constant(handle, "onThemeChanged", on(names.THEME_CHANGED));
    constant(handle, "onDragDropEvent", on(names.DRAG_DROP));
    constant(handle, "onFocusChanged", function (handler) {
      var focus = on(names.FOCUS, function (e) { return freeze({ event: e.event, id: e.id, payload: true }); })(handler);
      var blur = on(names.BLUR, function (e) { return freeze({ event: e.event, id: e.id, payload: false }); })(handler);
      return PromiseCtor.all([focus, blur]).then(function (stops) {
        return function () { return PromiseCtor.all([stops[0](), stops[1]()]); };
      });
    });
    // Only the page's own window asks it before closing.
    constant(handle, "onCloseRequested", onCloseRequested);
  }

  function windowHandle(label, table, group) {
    var handle = create(null);
    constant(handle, "label", label);
    for (var name in table) {
      (function (cmd) {
        constant(handle, name, function (args) { return invoke(cmd, withLabel(label, args)); });
      })("plugin:" + group + "|" + table[name]);
    }
    if (group === "window") addWindowEvents(handle, label);
    return freeze(handle);
  }

  // --- modules ---

  var api = create(null);

  // Built at once: the other scripts of the page API call through it.
  var core = create(null);
  constant(core, "invoke", invoke);
  constant(core, "transformCallback", transformCallback);
  constant(core, "unregisterCallback", unregisterCallback);
  constant(api, "core", freeze(core));

  lazyModule(api, "app", function () {
    var app = commandModule("app", {
      __proto__: null,
      getVersion: "version",
      getName: "name",
      getShellVersion: "shell_version",
      getIdentifier: "identifier",
      getBundleType: "bundle_type",
      supportsMultipleWindows: "supports_multiple_windows"
    });
    // Listeners of what is emitted to the application as a whole.
    constant(app, "registerListener", function (name, handler) {
      var id = transformCallback(handler, false);
      return invoke("plugin:app|register_listener", { event: name, handler: id }).then(
        function (listenerId) {
          return freeze({
            id: listenerId,
            unregister: function () {
              unregisterCallback(id);
              return invoke("plugin:app|remove_listener", { event: name, id: listenerId });
            }
          });
        },
        function (error) {
          unregisterCallback(id);
          throw error;
        });
    });
    constant(app, "removeListener", function (name, listenerId) {
      return invoke("plugin:app|remove_listener", { event: name, id: listenerId });
    });
    return app;
  });

  lazyModule(api, "dpi", function () {
    var dpi = create(null);
    constant(dpi, "LogicalSize", Size("Logical"));
    constant(dpi, "PhysicalSize", Size("Physical"));
    constant(dpi, "LogicalPosition", Position("Logical"));
    constant(dpi, "PhysicalPosition", Position("Physical"));
    return dpi;
  });

  lazyModule(api, "event", function () {
    var event = create(null);
    constant(event, "WindowEvent", windowEvents());
    constant(event, "listen", listen);
    constant(event, "once", once);
    constant(event, "unlisten", function (name, eventId) {
      return invoke("plugin:event|unlisten", { event: name, eventId: eventId });
    });
    constant(event, "emit", function (name, payload) {
      return invoke("plugin:event|emit", { event: name, payload: payload });
    });
    constant(event, "emitTo", function (target, name, payload) {
      return invoke("plugin:event|emit_to", { target: target, event: name, payload: payload });
    });
    return event;
  });

  // Images live in the window's resource table, by id, until closed.
  lazyModule(api, "image", function () {
    var image = create(null);
    constant(image, "newImage", function (rgba, width, height) {
      var bytes = asBytes(rgba);
      var list = bytes !== null ? apply(Array.prototype.slice, bytes, []) : rgba;
      return invoke("plugin:image|new", { rgba: list, width: width, height: height });
    });
    constant(image, "fromBytes", function (bytes) {
      if (asBytes(bytes) !== null) return invoke("plugin:image|from_bytes", bytes);
      return invoke("plugin:image|from_bytes", { bytes: bytes });
    });
    constant(image, "fromPath", function (path) {
      return invoke("plugin:image|from_path", { path: path });
    });
    constant(image, "rgba", function (rid) {
      return invoke("plugin:image|rgba", { rid: rid }).then(function (value) {
        return value instanceof Uint8ArrayCtor ? value : new Uint8ArrayCtor(value);
      });
    });
    constant(image, "size", function (rid) { return invoke("plugin:image|size", { rid: rid }); });
    constant(image, "close", function (rid) { return invoke("plugin:resources|close", { rid: rid }); });
    return image;
  });

  lazyModule(api, "menu", function () {
    return commandModule("menu", {
      __proto__: null,
      newMenu: "new", append: "append", prepend: "prepend", insert: "insert", remove: "remove",
      removeAt: "remove_at", items: "items", get: "get", popup: "popup",
      createDefault: "create_default", setAsAppMenu: "set_as_app_menu",
      setAsWindowMenu: "set_as_window_menu", text: "text", setText: "set_text",
      isEnabled: "is_enabled", setEnabled: "set_enabled", setAccelerator: "set_accelerator",
      setAsWindowsMenuForNSApp: "set_as_windows_menu_for_nsapp",
      setAsHelpMenuForNSApp: "set_as_help_menu_for_nsapp", isChecked: "is_checked",
      setChecked: "set_checked", setIcon: "set_icon"
    });
  });

  lazyModule(api, "mocks", function () {
    var mocks = create(null);
    constant(mocks, "mockIPC", function (handler) { mock = typeof handler === "function" ? handler : null; });
    constant(mocks, "clearMocks", function () { mock = null; });
    return mocks;
  });

  lazyModule(api, "path", function () {
    var path = create(null);
    constant(path, "BaseDirectory", freeze({
      AppConfig: "AppConfig", AppData: "AppData", AppLocalData: "AppLocalData",
      AppCache: "AppCache", AppLog: "AppLog", Home: "Home", Desktop: "Desktop",
      Document: "Document", Download: "Download", Picture: "Picture", Audio: "Audio",
      Video: "Video", Public: "Public", Template: "Template", Config: "Config", Data: "Data",
      LocalData: "LocalData", Cache: "Cache", Log: "Log", Font: "Font", Runtime: "Runtime",
      Temp: "Temp", Executable: "Executable"
    }));
    constant(path, "resolveDirectory", function (directory, subPath) {
      return invoke("plugin:path|resolve_directory", { directory: directory, path: subPath === undefined ? null : subPath });
    });
    constant(path, "resolve", function () {
      return invoke("plugin:path|resolve", { paths: apply(Array.prototype.slice, arguments, []) });
    });
    constant(path, "join", function () {
      return invoke("plugin:path|join", { paths: apply(Array.prototype.slice, arguments, []) });
    });
    constant(path, "normalize", function (p) { return invoke("plugin:path|normalize", { path: p }); });
    constant(path, "dirname", function (p) { return invoke("plugin:path|dirname", { path: p }); });
    constant(path, "extname", function (p) { return invoke("plugin:path|extname", { path: p }); });
    constant(path, "basename", function (p, ext) {
      return invoke("plugin:path|basename", { path: p, ext: ext === undefined ? null : ext });
    });
    constant(path, "isAbsolute", function (p) { return invoke("plugin:path|is_absolute", { path: p }); });
    return path;
  });

  lazyModule(api, "tray", function () {
    return commandModule("tray", {
      __proto__: null,
      newTray: "new", getById: "get_by_id", removeById: "remove_by_id", setIcon: "set_icon",
      setMenu: "set_menu", setTooltip: "set_tooltip", setTitle: "set_title",
      setVisible: "set_visible", setTempDirPath: "set_temp_dir_path",
      setIconAsTemplate: "set_icon_as_template", setIconWithAsTemplate: "set_icon_with_as_template",
      setShowMenuOnLeftClick: "set_show_menu_on_left_click"
    });
  });

  lazyModule(api, "webview", function () { return commandModule("webview", webviewCommands()); });

  lazyModule(api, "webviewWindow", function () {
    var webviewWindow = create(null);
    constant(webviewWindow, "getCurrentWebviewWindow", function () {
      return freeze({
        window: windowHandle(undefined, windowCommands(), "window"),
        webview: windowHandle(undefined, webviewCommands(), "webview")
      });
    });
    return webviewWindow;
  });

  lazyModule(api, "window", function () {
    var windowModule = create(null);
    constant(windowModule, "getCurrentWindow", function () { return windowHandle(undefined, windowCommands(), "window"); });
    constant(windowModule, "getWindow", function (label) { return windowHandle(String(label), windowCommands(), "window"); });
    var table = windowCommands();
    for (var name in table) {
      (function (cmd) {
        constant(windowModule, name, function (args) { return invoke(cmd, args); });
      })("plugin:window|" + table[name]);
    }
    return windowModule;
  });

  constant(window, "__TOVRA__", api);
})();
