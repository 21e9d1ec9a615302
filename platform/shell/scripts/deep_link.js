// The deep-link module of the page API: adds __TOVRA__.deepLink when the page API is there.
// The application registers no deep-link scheme and serves no deep-link command, so the
// access policy refuses these calls; onOpenUrl only keeps the handler for an event that
// never comes.
(function () {
  "use strict";
  var api = window.__TOVRA__;
  if (typeof api !== "object" || api === null) return;
  if (Object.prototype.hasOwnProperty.call(api, "deepLink")) return;

  var invoke = api.core.invoke;
  var create = Object.create;
  var defineProperty = Object.defineProperty;
  var handlers = create(null);
  var nextHandler = 1;

  function constant(object, name, value) {
    defineProperty(object, name, { value: value, writable: false, enumerable: false, configurable: false });
  }

  var deepLink = create(null);
  constant(deepLink, "getCurrent", function () { return invoke("plugin:deep-link|get_current", {}); });
  constant(deepLink, "isRegistered", function (protocol) {
    return invoke("plugin:deep-link|is_registered", { protocol: protocol });
  });
  constant(deepLink, "register", function (protocol) {
    return invoke("plugin:deep-link|register", { protocol: protocol });
  });
  constant(deepLink, "unregister", function (protocol) {
    return invoke("plugin:deep-link|unregister", { protocol: protocol });
  });
  constant(deepLink, "onOpenUrl", function (handler) {
    var id = nextHandler++;
    handlers[id] = handler;
    return Promise.resolve(function () { delete handlers[id]; });
  });
  constant(api, "deepLink", Object.freeze(deepLink));
})();
