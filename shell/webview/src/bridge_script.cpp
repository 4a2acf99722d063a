// The page-side globals (names documented in moxilyn/webview.h and README.md).
#include <nlohmann/json.hpp>

#include "rules.h"

namespace moxilyn::webview::rules {

namespace {

// Replies wait for the events their command sent before answering: each event carries a
// sequence number and each reply the number of its command's last event, so the page never
// sees a reply ahead of its own progress, whatever the transport does.
constexpr std::string_view kBridgeScript = R"JS((() => {
  'use strict';
  if (window.__MOXILYN_BRIDGE__) return;
  const channel = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.moxilyn;
  const listeners = new Map();
  const held = [];
  let seen = 0;

  const release = () => {
    for (let i = 0; i < held.length;) {
      if (held[i].after <= seen) held.splice(i, 1)[0].run();
      else i++;
    }
  };

  const invoke = (cmd, args) => {
    if (!channel) return Promise.reject('native bridge unavailable');
    let text;
    try {
      text = JSON.stringify({cmd: String(cmd), args: args === undefined ? {} : args});
    } catch (e) {
      return Promise.reject(String(e && e.message || e));
    }
    return channel.postMessage(text).then((raw) => new Promise((resolve, reject) => {
      let reply;
      try { reply = JSON.parse(raw); } catch (e) { reject('malformed reply'); return; }
      const run = () => (reply.ok ? resolve(reply.value) : reject(reply.error));
      const after = Number(reply.after) || 0;
      if (after <= seen) run();
      else held.push({after, run});
    }));
  };

  const deliver = (seq, event, payloadText) => {
    if (seq > seen) seen = seq;
    let payload = null;
    try { payload = JSON.parse(payloadText); } catch (e) { payload = null; }
    const set = listeners.get(event);
    if (set) {
      for (const cb of Array.from(set)) {
        try { cb({event, payload}); } catch (e) { console.error(e); }
      }
    }
    release();
  };

  const listen = (event, cb) => {
    const name = String(event);
    if (typeof cb !== 'function') throw new TypeError('listen needs a callback');
    const entry = (e) => cb(e);
    if (!listeners.has(name)) listeners.set(name, new Set());
    listeners.get(name).add(entry);
    return () => {
      const set = listeners.get(name);
      if (set) set.delete(entry);
    };
  };

  const convertFileSrc = (path) => 'asset://localhost/' + encodeURIComponent(String(path));

  const bridge = {invoke, convertFileSrc};
  Object.defineProperty(bridge, '__deliver', {value: deliver});
  const api = {
    invoke,
    convertFileSrc,
    event: Object.freeze({listen}),
    dialog: Object.freeze({
      open: (options) => invoke('plugin:dialog|open', {options: options || {}}),
      save: (options) => invoke('plugin:dialog|save', {options: options || {}}),
      message: (message, options) => invoke('plugin:dialog|message', Object.assign(
          {}, typeof options === 'string' ? {title: options} : (options || {}),
          {message: String(message)})),
    }),
    shell: Object.freeze({
      open: (url) => invoke('plugin:shell|open', {path: String(url)}),
    }),
  };
  Object.defineProperty(window, '__MOXILYN_BRIDGE__', {value: Object.freeze(bridge)});
  Object.defineProperty(window, '__MOXILYN__', {value: Object.freeze(api)});
})();
)JS";

}  // namespace

// The view covers a string literal, so it stays valid for the whole run. Running the script a
// second time in one page changes nothing: it finds window.__MOXILYN_BRIDGE__ and returns, which
// keeps the first run's listeners and held replies. The native side must answer postMessage with a
// JSON text holding ok, value or error, and after; a text that does not parse rejects the page's
// promise.
std::string_view bridge_script() {
    return kBridgeScript;
}

// Builds the call that hands one event to deliver in the script above. Numbers must grow from
// event to event, because deliver keeps the highest one seen and releases the replies that wait
// for no more than that: seq 3 lets go replies held for 2 or 3, while one held for 4 stays.
std::string event_script(std::uint64_t seq, std::string_view event, std::string_view payload_json) {
    using nlohmann::json;
    const auto quoted = [](std::string_view s) {
        // dump escapes quotes, backslashes and line breaks, so the result can stand in the script
        // as a string literal. Bytes that are not UTF-8 become the replacement character; the
        // default handler would throw on them.
        return json(std::string(s)).dump(-1, ' ', false, json::error_handler_t::replace);
    };
    // With seq 3, event tick and payload {"n":1} the arguments read (3,"tick","{\"n\":1}"). The
    // payload travels as text that deliver parses itself, so broken JSON reaches the listeners as
    // null and cannot break the call. The test before && makes the script do nothing in a page
    // without the bridge.
    return "window.__MOXILYN_BRIDGE__&&window.__MOXILYN_BRIDGE__.__deliver(" + std::to_string(seq) +
           "," + quoted(event) + "," + quoted(payload_json) + ");";
}

}  // namespace moxilyn::webview::rules
