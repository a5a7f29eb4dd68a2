// The labels of the window and the web view this document lives in. The host fills the quoted
// @...@ placeholders with JSON string literals.
(function () {
  'use strict';
  if (window.self !== window.top) return;
  const shell = window.__korvinelShell;
  if (!shell || shell.metadata) return;
  Object.defineProperty(shell, 'metadata', {
    value: Object.freeze({
      currentWindow: Object.freeze({ label: "@window-label@" }),
      currentWebview: Object.freeze({ windowLabel: "@window-label@", label: "@webview-label@" }),
    }),
    enumerable: true,
  });
})();
