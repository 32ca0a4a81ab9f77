// The page-API scripts: the framework's core API and one script per
// component, each run at document start in every frame of a web view.

#include <string>
#include <vector>

#include "platform/bridge.h"

namespace platform {

namespace {

// Each script is its own strict-mode function, so nothing but the global
// object (and, for notifications, the Notification replacement) reaches the
// page's global scope.
std::string wrap(const char* body) {
    std::string script = "(() => {\n\"use strict\";\nconst globalName = \"";
    script += kPageApiGlobal;
    script += "\";\nconst bridgeUrl = \"";
    script += kBridgeScheme;
    script += "://localhost/\";\n";
    script += body;
    script += "})();\n";
    return script;
}

// The engine sets the request's Origin header, which the bridge judges the
// caller by. Text bodies go as text/plain and binary ones as octet-stream,
// so the POST stays a simple request without a CORS preflight.
constexpr const char* kCore = R"JS(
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
)JS";

constexpr const char* kAutostart = R"JS(
const api = window[globalName];
if (!api || api.autostart) return;
const invoke = api.core.invoke;
api.autostart = Object.freeze({
  enable: () => invoke("autostart.enable"),
  disable: () => invoke("autostart.disable"),
  isEnabled: () => invoke("autostart.is_enabled"),
});
)JS";

constexpr const char* kNotification = R"JS(
const api = window[globalName];
if (!api || api.notification) return;
const invoke = api.core.invoke;

function requestPermission() {
  return invoke("notification.request_permission")
    .then((state) => (state === "granted" ? "granted" : "denied"), () => "denied");
}

api.notification = Object.freeze({
  isPermissionGranted: () => invoke("notification.is_permission_granted"),
  requestPermission,
  sendNotification: (options) => invoke("notification.notify", {
    options: typeof options === "string" ? { title: options } : options,
  }),
});

// The Web Notification API, routed to the component: permission is never
// asked of the user, and a notification that cannot be shown is no error.
class Notification extends EventTarget {
  static get permission() { return "granted"; }

  static requestPermission(callback) {
    const answer = requestPermission();
    if (typeof callback === "function") answer.then(callback);
    return answer;
  }

  constructor(title, options = {}) {
    super();
    const text = String(title);
    const opts = options ?? {};
    this.title = text;
    this.body = opts.body === undefined ? "" : String(opts.body);
    invoke("notification.notify", { options: { ...opts, title: text } }).catch(() => {});
  }

  close() {}
}

Object.defineProperty(window, "Notification", {
  value: Notification,
  writable: true,
  configurable: true,
});
)JS";

// Links that would open a new browsing context go to the component instead,
// so they never reach the new-window request.
constexpr const char* kOpener = R"JS(
const api = window[globalName];
if (!api || api.opener) return;
const invoke = api.core.invoke;

api.opener = Object.freeze({
  openUrl: (url) => invoke("opener.open_url", { url }),
  openPath: (path) => invoke("opener.open_path", { path }),
});

const schemes = ["http:", "https:", "mailto:", "tel:"];

window.addEventListener("click", (event) => {
  if (event.defaultPrevented || event.button !== 0 || event.altKey || event.metaKey) return;
  const target = event.target;
  const link = target instanceof Element ? target.closest("a") : null;
  if (!link || typeof link.href !== "string" || link.href === "") return;
  const newContext = link.target.toLowerCase() === "_blank" || event.ctrlKey || event.shiftKey;
  if (!newContext) return;
  let scheme;
  try {
    scheme = new URL(link.href).protocol;
  } catch {
    return;
  }
  if (!schemes.includes(scheme)) return;
  event.preventDefault();
  invoke("opener.open_url", { url: link.href }).catch(() => {});
}, true);
)JS";

constexpr const char* kUpdater = R"JS(
const api = window[globalName];
if (!api || api.updater) return;
const invoke = api.core.invoke;
api.updater = Object.freeze({
  check: (options) => invoke("updater.check", options),
  downloadAndInstall: (options) => invoke("updater.download_and_install", options),
});
)JS";

}  // namespace

std::vector<std::string> page_api_scripts() {
    return {wrap(kCore), wrap(kAutostart), wrap(kNotification), wrap(kOpener), wrap(kUpdater)};
}

}  // namespace platform
