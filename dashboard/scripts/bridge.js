// The shell's IPC bridge, as the desktop shell injects it into this page:
//   window.__OV_IPC__.invoke(command, args) -> Promise of the reply
//   window.__OV_IPC__.listen(eventName, callback(payload))
// Everything the dashboard asks of the shell goes through the two helpers below.
"use strict";

function bridge() {
  return window.__OV_IPC__ || null;
}

window.ovInvoke = function (command, args) {
  const ipc = bridge();
  if (!ipc) return Promise.reject(new Error("the shell's bridge is not available"));
  return ipc.invoke(command, args || {});
};

window.ovListen = function (eventName, callback) {
  const ipc = bridge();
  if (ipc) ipc.listen(eventName, callback);
};

document.addEventListener("DOMContentLoaded", function () {
  const status = document.getElementById("bridge-status");
  if (!bridge()) {
    status.textContent = "(no shell bridge)";
    status.className = "status-missing";
  }
});
