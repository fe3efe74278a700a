// The shell's page API, as the desktop shell injects it into this page:
//   window.__ORVANTIDE__.invoke(command, args) -> Promise of the reply
//   window.__ORVANTIDE__.listen(eventName, handler({event, payload}))
// Everything the dashboard asks of the shell goes through the two helpers below; the
// listeners they take are handed the event's payload alone.
"use strict";

function bridge() {
  return window.__ORVANTIDE__ || null;
}

window.ovInvoke = function (command, args) {
  const ipc = bridge();
  if (!ipc) return Promise.reject(new Error("the shell's bridge is not available"));
  return ipc.invoke(command, args || {});
};

window.ovListen = function (eventName, callback) {
  const ipc = bridge();
  if (ipc) ipc.listen(eventName, function (event) { callback(event.payload); });
};

document.addEventListener("DOMContentLoaded", function () {
  const status = document.getElementById("bridge-status");
  if (!bridge()) {
    status.textContent = "(no shell bridge)";
    status.className = "status-missing";
  }
});
