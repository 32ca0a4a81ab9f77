(() => {
  if (location.hostname !== "@NORVEL_APP_HOST@") return;
  const banner = document.createElement("div");
  banner.textContent = "İnternet bağlantısı yok. Bağlantı gelince sayfa çalışmaya devam eder.";
  banner.setAttribute("role", "alert");
  banner.setAttribute("style", "position:fixed;inset:0 0 auto 0;z-index:99999;padding:8px 16px;background:#b45309;color:#fff;font:600 14px 'Segoe UI',sans-serif;text-align:center");
  const update = () => {
    if (navigator.onLine) banner.remove();
    else document.documentElement.appendChild(banner);
  };
  for (const type of ["online", "offline", "DOMContentLoaded"]) addEventListener(type, update);
})();
