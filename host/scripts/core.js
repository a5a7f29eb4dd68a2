// The core of the page side of the bridge: the pattern description, the message plumbing, the
// promise-returning call with its callback registry, file URLs and the event system. Everything
// lives in the shell's namespace, window.__korvinelShell; nothing else is added to the global
// object, and the object prototype is left as it is.
(function () {
  'use strict';
  if (window.self !== window.top) return;
  const shell = window.__korvinelShell;
  if (!shell || !shell.transport || shell.call) return;

  const transport = shell.transport;
  const freeze = Object.freeze;
  const callbacks = new Map();

  function define(name, value) {
    Object.defineProperty(shell, name, { value: value, enumerable: true });
  }

  // Pages talk to the bridge directly: no isolation frame sits between them.
  define('pattern', freeze({ pattern: 'plain' }));

  // Ids are random so that a page cannot guess another listener's id by counting.
  function newCallbackId() {
    const words = new Uint32Array(1);
    do {
      window.crypto.getRandomValues(words);
    } while (words[0] === 0 || callbacks.has(words[0]));
    return words[0];
  }

  function registerCallback(handler, once) {
    const id = newCallbackId();
    callbacks.set(id, { handler: handler, once: once === true });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  // Where answers and native events arrive: runs the callback with that id, once if so asked.
  function runCallback(id, value) {
    const entry = callbacks.get(id);
    if (!entry) return false;
    if (entry.once) callbacks.delete(id);
    entry.handler(value);
    return true;
  }

  // A message names the command, its payload and the two callbacks for the answer.
  function postMessage(message) {
    transport.send(
      message.cmd,
      message.payload,
      function (value) { runCallback(message.callback, value); },
      function (error) { runCallback(message.error, error); });
  }

  function call(cmd, args) {
    return new Promise(function (resolve, reject) {
      const callback = registerCallback(function (value) {
        unregisterCallback(error);
        resolve(value);
      }, true);
      const error = registerCallback(function (reason) {
        unregisterCallback(callback);
        reject(reason);
      }, true);
      postMessage({ cmd: String(cmd), callback: callback, error: error, payload: args });
    });
  }

  // A file path as a URL on the sibling private host that would serve local files.
  function fileUrl(path, word) {
    return transport.privateBaseUrl(word || transport.fileScheme) + encodeURIComponent(String(path));
  }

  // Events: listeners are callbacks that the native side runs by id; the commands that
  // subscribe, unsubscribe and emit go through the bridge like any other call.
  const listeners = new Map();  // event name -> Map(eventId -> handler id)

  function listen(event, handler, options) {
    const target = options && options.target !== undefined ? options.target : { kind: 'Any' };
    const handlerId = registerCallback(handler, false);
    return call('event:listen', { event: event, target: target, handler: handlerId }).then(
      function (eventId) {
        if (!listeners.has(event)) listeners.set(event, new Map());
        listeners.get(event).set(eventId, handlerId);
        return function () { return unlisten(event, eventId); };
      },
      function (reason) {
        unregisterCallback(handlerId);
        throw reason;
      });
  }

  function forgetListener(event, eventId) {
    const byId = listeners.get(event);
    if (!byId || !byId.has(eventId)) return;
    unregisterCallback(byId.get(eventId));
    byId.delete(eventId);
    if (byId.size === 0) listeners.delete(event);
  }

  function unlisten(event, eventId) {
    forgetListener(event, eventId);
    return call('event:unlisten', { event: event, eventId: eventId });
  }

  function once(event, handler, options) {
    let stop = null;
    return listen(event, function (message) {
      if (stop) stop();
      handler(message);
    }, options).then(function (unlistenFn) {
      stop = unlistenFn;
      return unlistenFn;
    });
  }

  function emit(event, payload) {
    return call('event:emit', { event: event, payload: payload });
  }

  function emitTo(target, event, payload) {
    return call('event:emit_to', { target: target, event: event, payload: payload });
  }

  define('registerCallback', registerCallback);
  define('unregisterCallback', unregisterCallback);
  define('runCallback', runCallback);
  define('postMessage', postMessage);
  define('call', call);
  define('fileUrl', fileUrl);
  define('events', freeze({
    listen: listen,
    once: once,
    unlisten: unlisten,
    emit: emit,
    emitTo: emitTo,
    forgetListener: forgetListener,
  }));
})();
