// One uncaught error per page load: the shell's capture of the page's errors must record
// that it happened without keeping its text.
"use strict";

document.addEventListener("DOMContentLoaded", function () {
  throw new Error("page-errors test page: deliberate uncaught error");
});
