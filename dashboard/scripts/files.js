// Saving a file through the shell and the files shared to the program: "Save a file"
// hands a small text to save_file and shows the saved file in its folder with
// reveal_saved; on files://open the shared files are taken and each text is read.
"use strict";

const SAMPLE_NAME = "orvantide-note.txt";
const SAMPLE_TEXT = "Saved from the Orvantide dashboard.\n";

function showFilesLine(id, text) {
  document.getElementById(id).textContent = text;
}

function saveSample() {
  const bytes = btoa(SAMPLE_TEXT);
  window.ovInvoke("save_file", { suggestedName: SAMPLE_NAME, bytesB64: bytes })
    .then(function (path) {
      showFilesLine("save-status", "save_file " + JSON.stringify(path));
      if (path === null) return;
      return window.ovInvoke("reveal_saved", { path: path }).then(function (answer) {
        showFilesLine("reveal-status", "reveal_saved " + JSON.stringify(answer));
      });
    })
    .catch(function (error) { showFilesLine("save-status", "save_file failed: " + String(error)); });
}

function takeSharedFiles() {
  window.ovInvoke("files_take").then(function (files) {
    const list = document.getElementById("shared-files");
    for (const file of files) {
      const item = document.createElement("li");
      item.textContent = "Shared " + file.name + " (" + file.kind + ", " + file.size + " bytes)";
      list.appendChild(item);
      if (file.kind !== "text") continue;
      window.ovInvoke("files_read_text", { id: file.id })
        .then(function (text) { item.textContent += ": " + text.trim(); })
        .catch(function (error) { item.textContent += ": " + String(error); });
    }
  });
}

document.addEventListener("DOMContentLoaded", function () {
  document.getElementById("save-sample").addEventListener("click", saveSample);
  window.ovListen("files://open", takeSharedFiles);
  // Files named at launch may have arrived before this page listened.
  takeSharedFiles();
});
