// The service windows through the shell: the engine window started and sent a message,
// the connect page opened on the address in the field with a steer, and closed; and a post
// tried from this page, which is not one of the service's. What the service's pages post
// and the connect window's end are listed with their payloads.
"use strict";

const QUORLETS_EVENTS = ["quorlets://engine", "quorlets://page", "quorlets://connect-closed"];
const ENGINE_MESSAGE = "ping from the dashboard";
const CONNECT_TITLE = "Quorlets sign-in";
const CONNECT_STEER = "follow the link";

function askQuorlets(command, args) {
  const status = document.getElementById("quorlets-status");
  window.ovInvoke(command, args)
    .then(function (answer) { status.textContent = command + " " + JSON.stringify(answer); })
    .catch(function (error) { status.textContent = command + " failed: " + String(error); });
}

function noteQuorlets(name) {
  return function (payload) {
    const item = document.createElement("li");
    item.textContent = name + " " + JSON.stringify(payload);
    document.getElementById("quorlets-messages").appendChild(item);
  };
}

document.addEventListener("DOMContentLoaded", function () {
  const buttons = {
    "engine-start": function () { askQuorlets("quorlets_engine_start", { reload: false }); },
    "engine-send": function () { askQuorlets("quorlets_engine_send", { message: ENGINE_MESSAGE }); },
    "connect-open": function () {
      const url = document.getElementById("connect-url").value;
      askQuorlets("quorlets_connect_open", { url: url, title: CONNECT_TITLE, steer: CONNECT_STEER });
    },
    "connect-close": function () { askQuorlets("quorlets_connect_close", {}); },
    "post-here": function () { askQuorlets("plugin:quorlets-engine|post", { message: "from the dashboard" }); },
  };
  for (const id of Object.keys(buttons)) document.getElementById(id).addEventListener("click", buttons[id]);
  for (const name of QUORLETS_EVENTS) window.ovListen(name, noteQuorlets(name));
});
