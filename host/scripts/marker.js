// Tells scripts that they run inside the desktop client and creates the namespace that the
// later page scripts fill. Runs before any script of the page's own.
(function () {
  'use strict';
  // The page scripts belong to the top-level document only; a backend whose web view adds
  // them to every frame relies on this guard.
  if (window.self !== window.top) return;
  if (!Object.prototype.hasOwnProperty.call(window, '__korvinelDesktop')) {
    Object.defineProperty(window, '__korvinelDesktop', {
      value: true,
      writable: false,
      enumerable: false,
      configurable: false,
    });
  }
  if (!Object.prototype.hasOwnProperty.call(window, '__korvinelShell')) {
    Object.defineProperty(window, '__korvinelShell', {
      value: {},
      writable: false,
      enumerable: false,
      configurable: false,
    });
  }
})();
