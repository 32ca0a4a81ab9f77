// Page-side helpers of the end-to-end tests (load after report.js).

// One command call through the page API: {ok: true, value} or {ok: false, error}.
async function call(name, args) {
  const api = window.__desktop__;
  if (!api || !api.core) return { ok: false, error: "no page API" };
  try {
    const value = await (args === undefined ? api.core.invoke(name) : api.core.invoke(name, args));
    return { ok: true, value: value === undefined ? null : value };
  } catch (e) {
    return { ok: false, error: typeof e === "string" ? e : "not a text: " + String(e) };
  }
}

// Calls each [label, name, args] in turn; returns {label: outcome}.
async function callAll(cases) {
  const out = {};
  for (const [label, name, args] of cases) out[label] = await call(name, args);
  return out;
}

// The test's "go on": resolves at the next primary click in the page outside
// the injected title bar and outside links. Press and release must both be
// outside the bar: a double press on it that maximises the window can
// release below it.
function nextClick() {
  const inBar = (e) => !!(e.target.closest && e.target.closest("#nv-winbar, a"));
  return new Promise((resolve) => {
    let pressedOutside = false;
    const onDown = (e) => { pressedOutside = e.button === 0 && !inBar(e); };
    const onClick = (e) => {
      if (e.button !== 0 || inBar(e) || !pressedOutside) return;
      removeEventListener("mousedown", onDown, true);
      removeEventListener("click", onClick, true);
      resolve();
    };
    addEventListener("mousedown", onDown, true);
    addEventListener("click", onClick, true);
  });
}

// Resolves once cond() holds, checked every 50 ms, or after ms with false.
function until(cond, ms) {
  return new Promise((resolve) => {
    const end = Date.now() + ms;
    const tick = () => {
      if (cond()) return resolve(true);
      if (Date.now() >= end) return resolve(false);
      setTimeout(tick, 50);
    };
    tick();
  });
}

// Names this document, so the test can tell one load from another.
const LOAD_ID = Math.random().toString(36).slice(2, 10);

function rectOf(el) {
  const r = el.getBoundingClientRect();
  return [Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)].join(",");
}
