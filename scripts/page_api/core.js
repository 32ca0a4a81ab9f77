// The body of a strict-mode function of its own (see wrap.js.in), which
// gives it globalName and bridgeUrl; `return` ends the script early.
//
// The engine sets the request's Origin header, which the bridge judges the
// caller by. Text bodies go as text/plain and binary ones as octet-stream.
// The engine sends no CORS preflight to the bridge's scheme.
if (Object.prototype.hasOwnProperty.call(window, globalName)) return;

// This script runs before any of the page's, so what it keeps here is the
// engine's own, whatever the page changes later.
const nativeFetch = window.fetch;
const apply = Reflect.apply;
const encode = encodeURIComponent;
// This run's key, which the program writes in here and reads off each call.
// Only these calls reach a command: the key is kept from the page's scripts,
// so what they send to the bridge by other ways is refused unread.
const callKey = "%NORVEL_CALL_KEY%";

function invoke(cmd, args = {}) {
  const raw = args instanceof Uint8Array || args instanceof ArrayBuffer;
  // Without prototypes: the engine reads no option of these through a
  // getter that a page script could put on Object.prototype.
  const headers = { __proto__: null, "Content-Type": raw ? "application/octet-stream" : "text/plain" };
  headers["@NORVEL_CALL_KEY_HEADER@"] = callKey;
  return apply(nativeFetch, window, [bridgeUrl + encode(cmd), {
    __proto__: null,
    method: "POST",
    body: raw ? args : JSON.stringify(args),
    headers,
  }]).then((response) =>
    // Both answers are JSON: the result, or the error text.
    response.json().then((value) => {
      if (response.ok) return value;
      throw value;
    }));
}

Object.defineProperty(window, globalName, {
  value: { core: Object.freeze({ invoke }) },
});
