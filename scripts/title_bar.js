(() => {
  const local = location.protocol === "@NORVEL_LOCAL_APP_SCHEME@:" && location.hostname === "@NORVEL_LOCAL_APP_HOST@";
  if (location.hostname !== "@NORVEL_APP_HOST@" && !local) return;
  const call = (command) => {
    const bridge = window.@NORVEL_PAGE_API_GLOBAL@;
    if (!bridge || !bridge.core) return;
    bridge.core.invoke(command).catch(() => {});
  };
  const icon = (shape) =>
    '<svg viewBox="0 0 24 24" width="13" height="13" fill="none" stroke="currentColor" stroke-width="1.6" stroke-linecap="round">' + shape + "</svg>";
  const build = () => {
    if (document.getElementById("nv-winbar") || !document.body) return;
    const style = document.createElement("style");
    style.textContent =
      "html:not([data-nv-titlebar]){padding-top:32px!important;box-sizing:border-box}" +
      "html[data-nv-titlebar] #nv-winbar{display:none!important}" +
      "#nv-winbar{position:fixed;inset:0 0 auto 0;height:32px;z-index:2147483646;display:flex;align-items:center;gap:8px;padding-left:12px;background:#07090f;color:#9aa3b6;font:600 12px 'Segoe UI',sans-serif;-webkit-user-select:none;user-select:none;border-bottom:1px solid rgba(255,255,255,.06)}" +
      "#nv-winbar img{width:16px;height:16px}" +
      "#nv-winbar .s{margin-left:auto;display:flex;height:100%}" +
      "#nv-winbar button{width:46px;height:100%;display:grid;place-items:center;border:0;background:transparent;color:#c8cfdd;cursor:default}" +
      "#nv-winbar button:hover{background:rgba(255,255,255,.08)}" +
      "#nv-winbar button.x:hover{background:#c42b1c;color:#fff}";
    const bar = document.createElement("div");
    bar.id = "nv-winbar";
    bar.innerHTML =
      '<img src="/marka/norvel-simge-256.webp" alt=""><span>Norvel</span><span class="s">' +
      '<button type="button" data-c="window_minimize" aria-label="Küçült">' + icon('<path d="M5 12h14"/>') + "</button>" +
      '<button type="button" data-c="window_toggle_maximize" aria-label="Büyüt">' + icon('<rect x="5" y="5" width="14" height="14" rx="1"/>') + "</button>" +
      '<button type="button" class="x" data-c="window_close" aria-label="Kapat">' + icon('<path d="M6 6l12 12M18 6 6 18"/>') + "</button>" +
      "</span>";
    // The page's overlay scrollbar lies over the right end of the bar. It
    // takes a press there, and the engine then sends no click; so a button
    // acts when the primary button is pressed and released on it, and the
    // press is kept from the scrollbar. Clicks without a pointer (keys,
    // scripts) have no click count and still act on "click".
    let pressed = null;
    addEventListener("mousedown", (e) => {
      pressed = e.button === 0 && bar.contains(e.target) ? e.target.closest("button") : null;
    }, true);
    bar.addEventListener("mousedown", (e) => {
      if (e.button !== 0) return;
      if (e.target.closest("button")) {
        e.preventDefault();
        return;
      }
      call(e.detail === 2 ? "window_toggle_maximize" : "window_drag");
    });
    bar.addEventListener("mouseup", (e) => {
      const button = e.button === 0 ? e.target.closest("button") : null;
      if (button && button === pressed) call(button.getAttribute("data-c"));
      pressed = null;
    });
    bar.addEventListener("click", (e) => {
      const button = e.detail === 0 ? e.target.closest("button") : null;
      if (button) call(button.getAttribute("data-c"));
    });
    document.head.appendChild(style);
    document.body.appendChild(bar);
  };
  if (document.readyState === "loading") addEventListener("DOMContentLoaded", build);
  else build();
})();
