(() => {
  if (location.hostname !== "@NORVEL_APP_HOST@") return;
  const banner = document.createElement("div");
  banner.id = "nv-offline";
  banner.textContent = "İnternet bağlantısı yok. Bağlantı gelince sayfa çalışmaya devam eder.";
  banner.setAttribute("role", "alert");
  banner.setAttribute("style", "position:fixed;inset:0 0 auto 0;z-index:99999;padding:8px 16px;background:#b45309;color:#fff;font:600 14px 'Segoe UI',sans-serif;text-align:center");
  // While the title bar is shown (it is there and the page has not opted out
  // with data-nv-titlebar), the banner sits just below its 32 px instead of
  // under it.
  const place = document.createElement("style");
  place.textContent = "html:not([data-nv-titlebar]):has(#nv-winbar) > #nv-offline{top:32px!important}";
  const update = () => {
    if (navigator.onLine) {
      banner.remove();
      place.remove();
    } else {
      document.documentElement.append(place, banner);
    }
  };
  for (const type of ["online", "offline", "DOMContentLoaded"]) addEventListener(type, update);
})();
