// Tells the test something: the harness reads /report requests from the access log.
function report(ev, fields) {
  const q = new URLSearchParams(Object.assign({ ev }, fields || {}));
  return fetch("/report?" + q.toString(), { cache: "no-store" }).catch(() => {});
}
