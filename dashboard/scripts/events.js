// Shows the events the shell sends: the local runtime's state in full, and the name of every
// event as it arrives. The runtime's status is also asked once at load, since the shell's
// zyt://state of launch can come before this page listens.
"use strict";

const SHELL_EVENTS = [
  "zyt://state", "shell://prefs", "links://open", "view://switch", "komorebi://state",
  "windows://picker", "notify://open", "notify://action", "files://open", "quorlets://page",
  "quorlets://engine", "quorlets://connect-closed", "update://state",
];

function noteEvent(name) {
  const item = document.createElement("li");
  item.textContent = name;
  document.getElementById("events").appendChild(item);
}

document.addEventListener("DOMContentLoaded", function () {
  for (const name of SHELL_EVENTS) {
    window.ovListen(name, function (payload) {
      noteEvent(name);
      if (name === "zyt://state") {
        document.getElementById("zyt-state").textContent = JSON.stringify(payload, null, 2);
      }
    });
  }
  const status = document.getElementById("zyt-status");
  window.ovInvoke("zyt_status")
    .then(function (answer) { status.textContent = "zyt_status " + JSON.stringify(answer); })
    .catch(function (error) { status.textContent = "zyt_status failed: " + String(error); });
});
