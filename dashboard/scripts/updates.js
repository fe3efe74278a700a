// The updater through the shell: "Check for updates" starts a check with check_for_update;
// every update://state is shown as it comes, followed by the shell's update_status answer;
// "Install the update now" asks update_apply_now, which restarts into the install.
"use strict";

// The stand-in dashboard has no sign-in: a stand-in token goes with the download.
const UPDATE_TOKEN = "stand-in-update-token";

function showUpdateLine(id, text) {
  document.getElementById(id).textContent = text;
}

function askUpdateStatus() {
  window.ovInvoke("update_status")
    .then(function (snapshot) { showUpdateLine("update-status", "update_status " + JSON.stringify(snapshot)); })
    .catch(function (error) { showUpdateLine("update-status", "update_status failed: " + String(error)); });
}

function checkForUpdate() {
  window.ovInvoke("check_for_update", { token: UPDATE_TOKEN })
    .then(function (answer) { showUpdateLine("update-answer", "check_for_update " + JSON.stringify(answer)); })
    .catch(function (error) { showUpdateLine("update-answer", "check_for_update failed: " + String(error)); });
}

function applyUpdateNow() {
  window.ovInvoke("update_apply_now")
    .then(function (answer) { showUpdateLine("update-answer", "update_apply_now " + JSON.stringify(answer)); })
    .catch(function (error) { showUpdateLine("update-answer", "update_apply_now failed: " + String(error)); });
}

document.addEventListener("DOMContentLoaded", function () {
  document.getElementById("check-update").addEventListener("click", checkForUpdate);
  document.getElementById("apply-update").addEventListener("click", applyUpdateNow);
  window.ovListen("update://state", function (snapshot) {
    showUpdateLine("update-state", "update://state " + JSON.stringify(snapshot));
    askUpdateStatus();
  });
});
