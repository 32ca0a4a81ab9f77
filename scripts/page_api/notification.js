// The body of a strict-mode function of its own (see wrap.js.in), which
// gives it globalName and bridgeUrl; `return` ends the script early.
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
