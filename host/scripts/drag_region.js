// The window group's page script: an element marked with data-korvinel-drag-region moves the
// window when pressed with the primary button, and toggles maximisation on a double click.
(function () {
  'use strict';
  if (window.self !== window.top) return;
  const shell = window.__korvinelShell;
  if (!shell || !shell.call) return;
  const attribute = 'data-korvinel-drag-region';

  function isDragRegion(target) {
    return target instanceof Element && target.hasAttribute(attribute) &&
        target.getAttribute(attribute) !== 'false';
  }

  // A refused call is not the page's fault; it is reported once on the console, not thrown.
  function report(reason) {
    console.debug('drag region: ' + String(reason));
  }

  document.addEventListener('mousedown', function (event) {
    if (event.button !== 0 || !isDragRegion(event.target)) return;
    // Keeps the press from selecting text while the window moves.
    event.preventDefault();
    const command = event.detail === 2 ? 'window:toggle_maximize' : 'window:drag';
    shell.call(command).catch(report);
  });
})();
