// The body of a strict-mode function of its own (see wrap.js.in), which
// gives it globalName and bridgeUrl; `return` ends the script early.
//
// The engine sets the request's Origin header, which the bridge judges the
// caller by. Text bodies go as text/plain and binary ones as octet-stream,
// so the POST stays a simple request without a CORS preflight.
if (Object.prototype.hasOwnProperty.call(window, globalName)) return;

function invoke(cmd, args = {}) {
  const raw = args instanceof Uint8Array || args instanceof ArrayBuffer;
  return fetch(bridgeUrl + encodeURIComponent(cmd), {
    method: "POST",
    body: raw ? args : JSON.stringify(args),
    headers: { "Content-Type": raw ? "application/octet-stream" : "text/plain" },
  }).then((response) =>
    // Both answers are JSON: the result, or the error text.
    response.json().then((value) => {
      if (response.ok) return value;
      throw value;
    }));
}

Object.defineProperty(window, globalName, {
  value: { core: Object.freeze({ invoke }) },
});
