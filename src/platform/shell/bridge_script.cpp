// The page's half of the command and event protocol (see frontend.hpp). The same script runs in
// both front ends; only the way a message is posted differs.
#include <nlohmann/json.hpp>

#include "platform/shell/frontend.hpp"

#include "support/json_reader.hpp"

namespace tamrix::shell {

std::string script_string_literal(std::string_view text) {
  // A JSON string is a JavaScript string, but inside an HTML <script> element "</script>" ends the
  // element and "<!--" changes how it is parsed, and U+2028/U+2029 end a line in older engines.
  const std::string json = json::dump(nlohmann::json(std::string(text)));
  std::string out;
  out.reserve(json.size());
  // The walk goes byte by byte. U+2028 and U+2029 take three bytes each in UTF-8, so their
  // branches add 2 to i and the loop's own step passes the third; otherwise the two trailing bytes
  // would be copied after the escape.
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (c == '<') out += "\\u003c";
    else if (c == '>') out += "\\u003e";
    else if (c == '&') out += "\\u0026";
    else if (json.compare(i, 3, "\xE2\x80\xA8") == 0) out += "\\u2028", i += 2;
    else if (json.compare(i, 3, "\xE2\x80\xA9") == 0) out += "\\u2029", i += 2;
    else out += c;
  }
  return out;
}

// label and asset_base go in as escaped literals, but post_expr is pasted in as code, so it must
// be an expression over m.
std::string bridge_script(const std::string& label, const std::string& post_expr, const std::string& asset_base) {
  std::string s = "(function(){\n";
  // A second run in the same document leaves at once; replacing the bridge would lose the calls
  // and listeners the first one holds.
  s += "if (window.__TAMRIX__) return;\n";
  s += "const label = " + script_string_literal(label) + ";\n";
  s += "const assetBase = " + script_string_literal(asset_base) + ";\n";
  s += "const post = function(m){ " + post_expr + "; };\n";
  // invoke stores its promise under the id before posting, so even an immediate reply finds it.
  // The first callback for an event sends listen, and removing the last sends unlisten. The listen
  // calls repeated after a reconnect have no pending entry, so their replies are dropped.
  // Callbacks run over a copy of the set, so one may remove itself meanwhile. hello goes out last,
  // when the receive function already exists.
  s += R"JS(
let nextId = 1;
const pending = new Map();
const listeners = new Map();
// A front end whose connection can drop (the headless one) reports it here. An unanswered call then
// fails (its answer is lost with the connection); calls made while it is down wait for it, and on
// its return the page's events are listened to again.
let connected = true;
const connectionHandlers = new Set();
window.__TAMRIX_CONNECTION__ = function(up){
  if (up === connected) return;
  connected = up;
  if (!up) {
    for (const p of pending.values()) {
      const e = new Error('the connection to the program was lost');
      e.name = 'ConnectionLost';
      p.reject(e);
    }
    pending.clear();
  } else {
    for (const event of listeners.keys())
      post(JSON.stringify({ kind: 'invoke', id: nextId++, cmd: 'plugin:event|listen', args: { event: event } }));
  }
  for (const h of Array.from(connectionHandlers)) {
    try { h(up); } catch (e) { console.error(e); }
  }
};
function onConnection(h){
  connectionHandlers.add(h);
  return function(){ connectionHandlers.delete(h); };
}
window.__TAMRIX_RECEIVE__ = function(text){
  const m = typeof text === 'string' ? JSON.parse(text) : text;
  if (m.kind === 'reply') {
    const p = pending.get(m.id);
    if (!p) return;
    pending.delete(m.id);
    if (m.ok) p.resolve(m.value); else p.reject(m.value);
  } else if (m.kind === 'event') {
    const set = listeners.get(m.event);
    if (!set) return;
    for (const cb of Array.from(set)) {
      try { cb({ event: m.event, payload: m.payload }); } catch (e) { console.error(e); }
    }
  }
};
function invoke(cmd, args){
  const id = nextId++;
  return new Promise(function(resolve, reject){
    pending.set(id, { resolve: resolve, reject: reject });
    post(JSON.stringify({ kind: 'invoke', id: id, cmd: cmd, args: args || {} }));
  });
}
async function listen(event, cb){
  let set = listeners.get(event);
  const first = !set;
  if (!set) { set = new Set(); listeners.set(event, set); }
  set.add(cb);
  if (first) await invoke('plugin:event|listen', { event: event });
  return async function(){
    set.delete(cb);
    if (set.size === 0) {
      listeners.delete(event);
      await invoke('plugin:event|unlisten', { event: event });
    }
  };
}
function convertFileSrc(path){ return assetBase + encodeURIComponent(path); }
window.__TAMRIX__ = { label: label, invoke: invoke, listen: listen, convertFileSrc: convertFileSrc,
  connected: function(){ return connected; }, onConnection: onConnection };
// The generated command bindings call through this name.
window.__TAMRIX_IPC__ = window.__TAMRIX__;
post(JSON.stringify({ kind: 'hello' }));
})();
)JS";
  return s;
}

}  // namespace tamrix::shell
