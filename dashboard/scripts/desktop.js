// Toasts and the secure store through the shell: "Show a toast" asks desktop_notify for a
// toast with one button; the toast's clicks are listed with their payloads. "Keep a
// secret" stores a stand-in secret, reads it back, deletes it and reads again, and shows
// only whether each step answered as expected; "Confirm" asks for the confirmation.
"use strict";

const STAND_IN_SECRET = "stand-in-secret-4d9c2e71";
const SECRET_KEY = "orvantide.auth.token.v1";

function showDesktopLine(id, text) {
  document.getElementById(id).textContent = text;
}

function secure(command, args) {
  return window.ovInvoke("plugin:secure|" + command, args);
}

function showToast() {
  const note = {
    tag: "stand-in", title: "Build finished", body: "All <checks> passed", route: "/today",
    actions: [{ id: "open_log", label: "Open log" }], data: { build: "42" },
  };
  window.ovInvoke("desktop_notify", { note: note })
    .then(function (answer) { showDesktopLine("toast-status", "desktop_notify " + JSON.stringify(answer)); })
    .catch(function (error) { showDesktopLine("toast-status", "desktop_notify failed: " + String(error)); });
}

function noteClick(name) {
  return function (payload) {
    const item = document.createElement("li");
    item.textContent = name + " " + JSON.stringify(payload);
    document.getElementById("toast-clicks").appendChild(item);
  };
}

function keepSecret() {
  const steps = [];
  secure("keychain_set", { key: SECRET_KEY, value: STAND_IN_SECRET })
    .then(function (answer) { steps.push("set " + JSON.stringify(answer)); return secure("keychain_get", { key: SECRET_KEY }); })
    .then(function (value) { steps.push(value === STAND_IN_SECRET ? "read back" : "read other"); return secure("keychain_delete", { key: SECRET_KEY }); })
    .then(function (answer) { steps.push("delete " + JSON.stringify(answer)); return secure("keychain_get", { key: SECRET_KEY }); })
    .then(function (value) { steps.push("after delete " + JSON.stringify(value)); })
    .catch(function (error) { steps.push("failed: " + String(error)); })
    .then(function () { showDesktopLine("secret-status", "keychain " + steps.join(", ")); });
}

function confirmIdentity() {
  secure("confirm", { reason: "Sign in to the stand-in account" })
    .then(function (answer) { showDesktopLine("confirm-status", "confirm " + JSON.stringify(answer)); })
    .catch(function (error) { showDesktopLine("confirm-status", "confirm failed: " + String(error)); });
}

document.addEventListener("DOMContentLoaded", function () {
  document.getElementById("show-toast").addEventListener("click", showToast);
  document.getElementById("keep-secret").addEventListener("click", keepSecret);
  document.getElementById("confirm").addEventListener("click", confirmIdentity);
  window.ovListen("notify://open", noteClick("notify://open"));
  window.ovListen("notify://action", noteClick("notify://action"));
});
