// Shows what the local host reports about itself; the page offers no processing.
(function () {
  var EDITION_NAMES = { advisor: "导师版" };

  function show(id, text, isError) {
    var el = document.getElementById(id);
    el.textContent = text;
    el.className = isError ? "error" : "";
  }

  var edition = new URLSearchParams(window.location.search).get("edition") || "advisor";

  fetch("/api/health", { cache: "no-store" })
    .then(function (res) {
      if (!res.ok) throw new Error("HTTP " + res.status);
      return res.json();
    })
    .then(function (health) {
      var data = health.data || {};
      show("version", data.version || "unknown");
      show("edition", (data.edition_label || EDITION_NAMES[edition] || edition) + "（" + edition + "）");
      if (data.edition_label) document.getElementById("edition-label").textContent = data.edition_label;
      show("status", health.ok ? "本机服务运行中" : "本机服务未就绪", !health.ok);
    })
    .catch(function () {
      show("version", "未知", true);
      show("edition", EDITION_NAMES[edition] || edition);
      show("status", "无法连接本机服务，请确认 dorvane-web 仍在运行", true);
    });
})();
