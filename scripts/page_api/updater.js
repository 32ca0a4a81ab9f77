// The body of a strict-mode function of its own (see wrap.js.in), which
// gives it globalName and bridgeUrl; `return` ends the script early.
const api = window[globalName];
if (!api || api.updater) return;
const invoke = api.core.invoke;
api.updater = Object.freeze({
  check: (options) => invoke("updater.check", options),
  downloadAndInstall: (options) => invoke("updater.download_and_install", options),
});
