// The app version (from metadata.json) and the shell's two preferences: read with
// shell_prefs_get, changed with shell_prefs_set, kept in step by the shell://prefs event.
"use strict";

function showPrefs(prefs) {
  const form = document.getElementById("prefs");
  form.elements.close_to_tray.checked = !!prefs.close_to_tray;
  form.elements.notifications.checked = !!prefs.notifications;
}

function showPrefsStatus(text) {
  document.getElementById("prefs-status").textContent = text;
}

document.addEventListener("DOMContentLoaded", function () {
  fetch("metadata.json")
    .then(function (response) { return response.json(); })
    .then(function (metadata) { document.getElementById("version").textContent = metadata.version; })
    .catch(function () {});

  window.ovListen("shell://prefs", showPrefs);
  window.ovInvoke("shell_prefs_get").then(showPrefs).catch(function (error) {
    showPrefsStatus(String(error));
  });

  document.getElementById("prefs").addEventListener("submit", function (event) {
    event.preventDefault();
    const form = event.target;
    const patch = {
      close_to_tray: form.elements.close_to_tray.checked,
      notifications: form.elements.notifications.checked,
    };
    window.ovInvoke("shell_prefs_set", { patch: patch })
      .then(function (prefs) { showPrefs(prefs); showPrefsStatus("Saved."); })
      .catch(function (error) { showPrefsStatus(String(error)); });
  });
});
