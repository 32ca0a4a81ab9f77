// The body of a strict-mode function of its own (see wrap.js.in), which
// gives it globalName and bridgeUrl; `return` ends the script early.
const api = window[globalName];
if (!api || api.autostart) return;
const invoke = api.core.invoke;
api.autostart = Object.freeze({
  enable: () => invoke("autostart.enable"),
  disable: () => invoke("autostart.disable"),
  isEnabled: () => invoke("autostart.is_enabled"),
});
