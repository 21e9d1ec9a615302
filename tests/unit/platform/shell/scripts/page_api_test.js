// The page API scripts in a bare JavaScript engine (Node): a stand-in for the shell's native
// function (window.__tovraIpc) answers the calls the way the shell does. Checks the message format, the reply
// handling, that a page cannot intercept or break calls by replacing globals afterwards,
// the read-only properties, and that every module function sends a key the policy knows.
//   node page_api_test.js <scripts dir> <grant_table_test.cpp, whose written-out key list
//   is the one checked against the shipped table>
"use strict";
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const [scriptsDir, keysFile] = process.argv.slice(2);
const read = (name) => fs.readFileSync(path.join(scriptsDir, name), "utf8");
const grantSource = fs.readFileSync(keysFile, "utf8");
const keyList = grantSource.slice(grantSource.indexOf("std::set<std::string> keys = {"));
const grantKeys = new Set([...keyList.slice(0, keyList.indexOf("};")).matchAll(/"(plugin:[^"]+)"/g)]
                              .map((m) => m[1]));
assert.equal(grantKeys.size, 94);

// A fresh page: its own global object, which is an EventTarget like a browser window. A top
// document is its own `top`; a frame's `top` is the page around it.
function newPage({ frame = false } = {}) {
  // The page gets its own built-ins (JSON, Object, Reflect, ...); the event classes are the
  // host's, like the DOM's.
  const window = new EventTarget();
  window.top = frame ? new EventTarget() : window;
  window.btoa = btoa;
  const context = vm.createContext({ window, EventTarget, CustomEvent });
  // The native function lives apart from the page, with the host's own functions.
  const sent = [];
  const callbacks = [];
  let answer = (msg) => ({ id: msg.id, ok: true, value: msg.cmd });
  window.__tovraIpc = (text, callback) => {
    const msg = JSON.parse(text);
    sent.push(msg);
    callbacks.push(callback);
    const reply = answer(msg);
    if (reply !== null) queueMicrotask(() => callback(JSON.stringify(reply)));
  };
  // The events function: the page API names where the shell's events go.
  let sink = null;
  window.__tovraEvents = (fn) => { sink = fn; };
  const deliver = (message) => sink(JSON.stringify(message));
  const run = (code) => vm.runInContext(code, context);
  return { window, sent, callbacks, run, deliver, setAnswer: (fn) => { answer = fn; } };
}

function loadAll(page) {
  for (const name of ["page_api.js", "deep_link.js", "opener.js"]) page.run(read(name));
}

const tests = [];
const test = (name, fn) => tests.push([name, fn]);

test("messages carry cmd, id and args, or the bytes in base64", async () => {
  const page = newPage();
  loadAll(page);
  const api = page.window.__TOVRA__;
  assert.equal(await api.core.invoke("plugin:app|name", { a: 1 }), "plugin:app|name");
  await api.core.invoke("get_csrf_state");
  await api.core.invoke("x", new Uint8Array([0, 1, 254, 255]));
  await api.core.invoke("y", page.run("new Uint8Array([104, 105]).buffer"));
  assert.deepEqual(page.sent[0], { cmd: "plugin:app|name", id: page.sent[0].id, args: { a: 1 } });
  assert.deepEqual(page.sent[1].args, {});
  assert.equal(page.sent[2].bytes, "AAH+/w==");
  assert.equal(page.sent[2].args, undefined);
  assert.equal(page.sent[3].bytes, "aGk=");
  assert.equal(new Set(page.sent.map((m) => m.id)).size, 4);
});

test("a refusal rejects with the error value; unknown, repeated and malformed replies are ignored", async () => {
  const page = newPage();
  loadAll(page);
  const api = page.window.__TOVRA__;
  page.setAnswer((msg) => ({ id: msg.id, ok: false, value: "Command " + msg.cmd + " not allowed by ACL" }));
  await assert.rejects(api.core.invoke("plugin:window|set_title"),
                       (e) => e === "Command plugin:window|set_title not allowed by ACL");

  page.setAnswer(() => null);
  let settled = 0;
  const pending = api.core.invoke("slow").then((v) => { settled++; return v; });
  const id = page.sent[page.sent.length - 1].id;
  const reply = (text) => page.callbacks[page.callbacks.length - 1](text);
  reply("not json");
  reply(JSON.stringify({ id: id + 1000, ok: true, value: "other" }));
  reply(JSON.stringify({ id: String(id), ok: true, value: "string id" }));
  reply(JSON.stringify(null));
  await new Promise((r) => setTimeout(r, 10));
  assert.equal(settled, 0);
  reply(JSON.stringify({ id, ok: true, value: "first" }));
  reply(JSON.stringify({ id, ok: false, value: "second" }));
  assert.equal(await pending, "first");
});

test("the native function is taken out of the page's reach; without it calls reject", async () => {
  const page = newPage();
  loadAll(page);
  assert.equal(page.run("typeof window.__tovraIpc"), "undefined");
  assert.equal(await page.window.__TOVRA__.core.invoke("plugin:app|name"), "plugin:app|name");

  const bare = newPage();
  delete bare.window.__tovraIpc;
  loadAll(bare);
  await assert.rejects(bare.window.__TOVRA__.core.invoke("plugin:app|name"),
                       (e) => e === "the desktop bridge is not available");
});

test("a frame gets no page API and keeps its native function untouched", async () => {
  const frame = newPage({ frame: true });
  loadAll(frame);
  assert.equal(frame.run("typeof window.__TOVRA__"), "undefined");
  assert.equal(frame.run("typeof window.__tovraIpc"), "function");
  assert.equal(frame.sent.length, 0);
});

test("a page that replaces globals later cannot intercept or break calls", async () => {
  const page = newPage();
  loadAll(page);
  const seen = [];
  const hostDispatch = EventTarget.prototype.dispatchEvent;
  page.run(`
    window.dispatchEvent = function () { throw new Error("hijacked"); };
    EventTarget.prototype.dispatchEvent = function () { throw new Error("hijacked"); };
    CustomEvent = function () { throw new Error("hijacked"); };
    JSON.parse = function () { throw new Error("hijacked"); };
    JSON.stringify = function () { throw new Error("hijacked"); };
    Reflect.apply = function () { throw new Error("hijacked"); };
    Object.prototype.then = 1;
  `);
  page.window.dispatchEvent = () => { throw new Error("hijacked"); };
  let value;
  try {
    value = await page.window.__TOVRA__.core.invoke("plugin:app|version", { k: "v" });
  } finally {
    EventTarget.prototype.dispatchEvent = hostDispatch;
  }
  assert.equal(value, "plugin:app|version");
  assert.deepEqual(page.sent[0].args, { k: "v" });
  seen.push(value);
  assert.equal(seen.length, 1);
});

test("the global object and its modules are read-only, hidden from enumeration and frozen", () => {
  const page = newPage();
  loadAll(page);
  const api = page.window.__TOVRA__;
  const expected = ["app", "core", "dpi", "event", "image", "menu", "mocks", "path", "tray",
                    "webview", "webviewWindow", "window", "deepLink", "opener"];
  assert.deepEqual(Object.getOwnPropertyNames(api).sort(), [...expected].sort());
  assert.deepEqual(Object.keys(api), []);
  for (const name of expected) {
    const d = Object.getOwnPropertyDescriptor(api, name);
    // A value that cannot be written, or a module built on first use: a getter, no setter.
    assert.ok(d.writable === false || (typeof d.get === "function" && d.set === undefined), name);
    assert.equal(d.configurable, false, name);
    assert.equal(d.enumerable, false, name);
    const module = api[name];
    assert.ok(Object.isFrozen(module), name);
    assert.equal(api[name], module, name);
    assert.throws(() => page.run(`"use strict"; window.__TOVRA__.${name} = {};`), (e) => e.name === "TypeError", name);
    assert.equal(api[name], module, name);
  }
  const top = Object.getOwnPropertyDescriptor(page.window, "__TOVRA__");
  assert.equal(top.writable, false);
  assert.equal(top.configurable, false);
  page.run("window.__TOVRA__ = {}; delete window.__TOVRA__;");
  assert.equal(page.window.__TOVRA__, api);
});

test("a module first used after the page has changed the built-ins is still whole and sound", async () => {
  const page = newPage();
  loadAll(page);
  page.run(`
    Object.prototype.extra = "plugin:window|close";
    Object.prototype.get = function () { return "hijacked"; };
    Object.prototype.set = function () {};
    Object.defineProperty = function () { throw new Error("hijacked"); };
    Object.freeze = function (o) { return o; };
  `);
  const api = page.window.__TOVRA__;
  for (const name of ["menu", "tray", "window", "webview", "path", "app"]) {
    assert.ok(Object.isFrozen(api[name]), name);
    assert.equal(Object.getOwnPropertyNames(api[name]).includes("extra"), false, name);
  }
  assert.equal(await api.window.innerSize(), "plugin:window|inner_size");
  const handle = api.window.getCurrentWindow();
  assert.equal(Object.getOwnPropertyNames(handle).includes("extra"), false);
  assert.equal(await handle.title(), "plugin:window|title");
  assert.equal(api.event.WindowEvent.RESIZED, "tovra://resized");
  assert.ok(page.sent.every((m) => m.cmd !== "plugin:window|close"));
});

test("the deep-link and opener scripts do nothing without the global object", () => {
  const page = newPage();
  page.run(read("deep_link.js"));
  page.run(read("opener.js"));
  assert.equal(page.window.__TOVRA__, undefined);
  assert.deepEqual(Object.getOwnPropertyNames(page.window), ["top", "btoa", "__tovraIpc", "__tovraEvents"]);
});

test("every module function sends a key of the grant table, or one that is refused on purpose", async () => {
  const page = newPage();
  loadAll(page);
  const api = page.window.__TOVRA__;
  const refusedOnPurpose = new Set([
    "plugin:window|set_title", "plugin:deep-link|get_current", "plugin:deep-link|is_registered",
    "plugin:deep-link|register", "plugin:deep-link|unregister", "plugin:opener|open_path"]);
  const calls = [];
  const skip = new Set(["core", "dpi", "mocks"]);
  for (const name of Object.getOwnPropertyNames(api)) {
    if (skip.has(name)) continue;
    const module = api[name];
    for (const fn of Object.getOwnPropertyNames(module)) {
      if (typeof module[fn] !== "function" || fn === "onOpenUrl") continue;
      if (name === "window" && (fn === "getCurrentWindow" || fn === "getWindow")) continue;
      if (name === "webviewWindow") continue;
      calls.push(module[fn]({}));
    }
  }
  const handle = api.window.getCurrentWindow();
  for (const fn of Object.getOwnPropertyNames(handle)) {
    if (typeof handle[fn] === "function") calls.push(handle[fn]());
  }
  const both = api.webviewWindow.getCurrentWebviewWindow();
  calls.push(both.webview.size(), both.window.title());
  await Promise.allSettled(calls);
  const keys = new Set(page.sent.map((m) => m.cmd));
  for (const key of keys) {
    assert.ok(grantKeys.has(key) || refusedOnPurpose.has(key), "unknown key " + key);
  }
  // Every granted key except the resources group (no module) is reachable from a module.
  for (const key of grantKeys) {
    if (key !== "plugin:resources|close") assert.ok(keys.has(key), "no module sends " + key);
  }
  for (const key of refusedOnPurpose) assert.ok(keys.has(key), "no module sends " + key);
});

test("window handles add their label; the current window sends none", async () => {
  const page = newPage();
  loadAll(page);
  const api = page.window.__TOVRA__;
  await api.window.getWindow("second").title();
  await api.window.getCurrentWindow().title({ extra: 1 });
  await api.opener.revealItemInDir("/tmp/a");
  await api.opener.openUrl("https://a.test/");
  await api.opener.openUrl("https://a.test/", "firefox");
  assert.deepEqual(page.sent.map((m) => [m.cmd, m.args]), [
    ["plugin:window|title", { label: "second" }],
    ["plugin:window|title", { extra: 1 }],
    ["plugin:opener|reveal_item_in_dir", { paths: ["/tmp/a"] }],
    ["plugin:opener|open_url", { url: "https://a.test/" }],
    ["plugin:opener|open_url", { url: "https://a.test/", with: "firefox" }],
  ]);
});

test("events reach the listener's handler until it unlistens", async () => {
  const page = newPage();
  loadAll(page);
  assert.equal(page.run("typeof window.__tovraEvents"), "undefined");
  page.setAnswer((msg) => ({ id: msg.id, ok: true, value: msg.cmd === "plugin:event|listen" ? 7 : null }));
  const api = page.window.__TOVRA__;
  const heard = [];
  const unlisten = await api.event.listen("saved", (e) => heard.push(e));
  const handler = page.sent[0].args.handler;
  assert.deepEqual(page.sent[0].args, { event: "saved", target: null, handler });
  page.deliver({ event: "saved", id: 7, handler, payload: { n: 1 } });
  page.deliver({ event: "saved", id: 8, handler: handler + 1, payload: "another's" });
  await unlisten();
  assert.deepEqual(page.sent.at(-1).args, { event: "saved", eventId: 7 });
  page.deliver({ event: "saved", id: 7, handler, payload: { n: 2 } });
  assert.equal(JSON.stringify(heard.map((e) => [e.event, e.id, e.payload])), '[["saved",7,{"n":1}]]');

  // A window handle's listeners name the window; the current one leaves it to the shell.
  await api.window.getWindow("second").onResized(() => {});
  await api.window.getCurrentWindow().onMoved(() => {});
  assert.deepEqual({ ...page.sent.at(-2).args.target }, { kind: "Window", label: "second" });
  assert.deepEqual(page.sent.at(-1).args, { event: "tovra://moved", target: { kind: "Window" },
                                            handler: page.sent.at(-1).args.handler });
});

test("one delivery reaches every listener it names, each with a payload of its own", async () => {
  const page = newPage();
  loadAll(page);
  let next = 20;
  page.setAnswer((msg) => ({ id: msg.id, ok: true, value: msg.cmd === "plugin:event|listen" ? next++ : null }));
  const api = page.window.__TOVRA__;
  const heard = [];
  await api.event.listen("saved", (e) => { heard.push(["first", e.id, e.payload]); e.payload.n = 99; throw new Error("first fails"); });
  await api.event.listen("saved", (e) => heard.push(["second", e.id, e.payload]));
  const [first, second] = page.sent.map((m) => m.args.handler);
  assert.throws(() => page.deliver({ event: "saved", listeners: [[20, first], [21, second], [22, 12345]],
                                     payload: { n: 1 } }), /first fails/);
  assert.equal(JSON.stringify(heard), '[["first",20,{"n":99}],["second",21,{"n":1}]]');
});

test("a close request closes the window unless a handler keeps it", async () => {
  const page = newPage();
  loadAll(page);
  page.setAnswer((msg) => ({ id: msg.id, ok: true, value: msg.cmd === "plugin:event|listen" ? 1 : null }));
  const win = page.window.__TOVRA__.window.getCurrentWindow();
  let keep = true;
  await win.onCloseRequested((request) => { if (keep) request.preventDefault(); });
  await win.onCloseRequested(async () => {});
  const listens = page.sent.filter((m) => m.cmd === "plugin:event|listen");
  assert.equal(listens.length, 1, "one listener for all of the page's handlers");
  const handler = listens[0].args.handler;
  const allowed = () => page.sent.filter((m) => m.cmd === "plugin:event|emit" &&
                                                m.args.event === "tovra://close-allowed").length;
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
  page.deliver({ event: "tovra://close-requested", id: 1, handler, payload: null });
  await settle();
  assert.equal(allowed(), 0);
  keep = false;
  page.deliver({ event: "tovra://close-requested", id: 1, handler, payload: null });
  await settle();
  assert.equal(allowed(), 1);
});

(async () => {
  let failed = 0;
  for (const [name, fn] of tests) {
    try {
      await fn();
      console.log("ok   " + name);
    } catch (e) {
      failed++;
      console.log("FAIL " + name + "\n" + (e && e.stack ? e.stack : e));
    }
  }
  process.exit(failed === 0 ? 0 : 1);
})();
