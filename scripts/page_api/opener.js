// The body of a strict-mode function of its own (see wrap.js.in), which
// gives it globalName and bridgeUrl; `return` ends the script early.
//
// Links that would open a new browsing context go to the component instead,
// so they never reach the new-window request.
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
