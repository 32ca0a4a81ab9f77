// The body of a strict-mode function of its own (see wrap.js.in), which
// gives it globalName and bridgeUrl; `return` ends the script early.
//
// The engine sets the request's Origin header, which the bridge judges the
// caller by. Text bodies go as text/plain and binary ones as octet-stream,
// so the POST stays a simple request without a CORS preflight.
if (Object.prototype.hasOwnProperty.call(window, globalName)) return;

// This script runs before any of the page's, so what it keeps here is the
// engine's own, whatever the page changes later.
const nativeFetch = window.fetch;
const apply = Reflect.apply;
const NativeRequest = Request;
const NativeURL = URL;
const requestUrl = Object.getOwnPropertyDescriptor(NativeRequest.prototype, "url").get;
const requestMethod = Object.getOwnPropertyDescriptor(NativeRequest.prototype, "method").get;
const requestBytes = NativeRequest.prototype.arrayBuffer;
const byteLength = Object.getOwnPropertyDescriptor(ArrayBuffer.prototype, "byteLength").get;
const urlProtocol = Object.getOwnPropertyDescriptor(NativeURL.prototype, "protocol").get;
const bridgeProtocol = apply(urlProtocol, new NativeURL(bridgeUrl), []);
const OPTIONS = ["headers", "mode", "credentials", "cache", "redirect", "referrer",
                 "referrerPolicy", "integrity", "keepalive", "signal"];

// The engine cannot hand the native side the bytes of a Blob, a File or a
// FormData holding one: asking for such a body ends the program. So every
// body of a call to the bridge is read here and leaves as bytes. The call's
// input and options are each read once, as fetch itself would.
// A body that the engine cannot read either (a FormData with a File) goes
// as none, so that the program still answers the call.
async function withBytes(request) {
  let bytes = null;
  try {
    bytes = await apply(requestBytes, request, []);
    apply(byteLength, bytes, []);  // throws unless an ArrayBuffer
  } catch (e) {
    bytes = null;
  }
  const init = { method: apply(requestMethod, request, []), body: bytes };
  for (const key of OPTIONS) init[key] = request[key];
  return apply(nativeFetch, window, [apply(requestUrl, request, []), init]);
}

function isBridge(url) {
  try {
    return apply(urlProtocol, new NativeURL(url, document.baseURI), []) === bridgeProtocol;
  } catch (e) {
    return false;  // not a URL: the engine gives its own error
  }
}

const isOf = (fn, value, args) => {
  try {
    apply(fn, value, args);
    return true;
  } catch (e) {
    return false;
  }
};
const isView = ArrayBuffer.isView;
const paramsHas = URLSearchParams.prototype.has;
// Bodies that reach the native side as bytes in any case.
const plain = (body) => body === undefined || body === null || typeof body === "string" ||
  isOf(byteLength, body, []) || isView(body) || isOf(paramsHas, body, [""]);

function fetch(input, init) {
  let url;
  let fromRequest = true;
  try {
    url = apply(requestUrl, input, []);
  } catch (e) {
    fromRequest = false;
    try {
      url = String(input);
    } catch (error) {
      return Promise.reject(error);
    }
    input = url;
  }
  if (!isBridge(url)) return apply(nativeFetch, window, [input, init]);
  let request;
  let options;
  try {
    // Read once: what is judged here is what is sent.
    options = init === undefined || init === null ? {} : { ...init };
    request = new NativeRequest(input, options);
  } catch (error) {
    return Promise.reject(error);
  }
  const method = apply(requestMethod, request, []);
  if (method === "GET" || method === "HEAD" || (!fromRequest && plain(options.body)))
    return apply(nativeFetch, window, [request]);
  return withBytes(request);
}
window.fetch = fetch;

// XMLHttpRequest sends a Blob to the bridge without its bytes, as the engine
// does for every scheme but http(s); a FormData, which may hold a File, goes
// the same way.
const xhr = XMLHttpRequest.prototype;
const nativeOpen = xhr.open;
const nativeSend = xhr.send;
const blobSize = Object.getOwnPropertyDescriptor(Blob.prototype, "size").get;
const formHas = FormData.prototype.has;
const toBridge = new WeakSet();
const addBridge = WeakSet.prototype.add;
const deleteBridge = WeakSet.prototype.delete;
const hasBridge = WeakSet.prototype.has;
xhr.open = function open(method, url, ...rest) {
  const target = String(url);
  const result = apply(nativeOpen, this, [method, target, ...rest]);
  apply(isBridge(target) ? addBridge : deleteBridge, toBridge, [this]);
  return result;
};
xhr.send = function send(body) {
  if (apply(hasBridge, toBridge, [this]) && body !== undefined && body !== null &&
      (isOf(blobSize, body, []) || isOf(formHas, body, [""]))) {
    body = null;
  }
  return apply(nativeSend, this, arguments.length ? [body] : []);
};

function invoke(cmd, args = {}) {
  const raw = args instanceof Uint8Array || args instanceof ArrayBuffer;
  return apply(nativeFetch, window, [bridgeUrl + encodeURIComponent(cmd), {
    method: "POST",
    body: raw ? args : JSON.stringify(args),
    headers: { "Content-Type": raw ? "application/octet-stream" : "text/plain" },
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
