// The opener module of the page API: adds __TOVRA__.opener when the page API is there.
(function () {
  "use strict";
  var api = window.__TOVRA__;
  if (typeof api !== "object" || api === null) return;
  if (Object.prototype.hasOwnProperty.call(api, "opener")) return;

  var invoke = api.core.invoke;
  var create = Object.create;
  var defineProperty = Object.defineProperty;
  var isArray = Array.isArray;

  function constant(object, name, value) {
    defineProperty(object, name, { value: value, writable: false, enumerable: false, configurable: false });
  }

  // "with" is sent only when the caller names a program.
  function target(key, value, openWith) {
    var args = {};
    args[key] = value;
    if (openWith !== undefined) args["with"] = openWith;
    return args;
  }

  var opener = create(null);
  constant(opener, "openUrl", function (url, openWith) {
    return invoke("plugin:opener|open_url", target("url", url, openWith));
  });
  constant(opener, "openPath", function (path, openWith) {
    return invoke("plugin:opener|open_path", target("path", path, openWith));
  });
  constant(opener, "revealItemInDir", function (paths) {
    return invoke("plugin:opener|reveal_item_in_dir", { paths: isArray(paths) ? paths : [paths] });
  });
  constant(api, "opener", Object.freeze(opener));
})();
