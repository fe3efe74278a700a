// A page of the dashboard's own making, stored in the shell's page store (plugin:ovpage|put)
// and shown in a frame from the URL the shell answers; the same page can also be opened on
// its own in place of the dashboard. The page says whether it can reach the shell: framed
// it has no bridge at all, and on its own its calls are refused.
"use strict";

const STORED_PAGE = `<!doctype html>
<html><head><meta charset="utf-8"><title>Stored page</title></head>
<body><p id="state">Stored page: looking for the shell</p>
<script>
const state = document.getElementById("state");
const where = window.top === window ? "Top stored page" : "Framed stored page";
const api = window.__ORVANTIDE__;
const handlers = window.webkit && window.webkit.messageHandlers;
if (!api && !(handlers && handlers.orvantideIpc)) {
  state.textContent = where + ": no bridge";
} else if (api) {
  api.invoke("zyt_status", {}).then(
    function (answer) { state.textContent = where + ": answered " + JSON.stringify(answer); },
    function (error) { state.textContent = where + ": refused: " + String(error); });
} else {
  state.textContent = where + ": a message handler is reachable";
}
</script></body></html>`;

let storedUrl = null;

function showPageStatus(text) {
  document.getElementById("page-status").textContent = text;
}

document.addEventListener("DOMContentLoaded", function () {
  document.getElementById("show-page").addEventListener("click", function () {
    window.ovInvoke("plugin:ovpage|put", { html: STORED_PAGE })
      .then(function (url) {
        storedUrl = url;
        showPageStatus("Stored at " + url);
        document.getElementById("stored-page").src = url;
      })
      .catch(function (error) { showPageStatus("put failed: " + String(error)); });
  });
  document.getElementById("open-page").addEventListener("click", function () {
    if (storedUrl) window.location.href = storedUrl;
  });
});
