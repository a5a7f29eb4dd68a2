// The bridge's transport: posts one message to the native endpoint and hands the answer back.
// The host fills the quoted @...@ placeholders with JSON string literals when it assembles the
// scripts; the key is made anew for every run.
(function () {
  'use strict';
  if (window.self !== window.top) return;
  const shell = window.__korvinelShell;
  if (!shell || shell.transport) return;

  const key = "@bridge-key@";
  const urlForm = "@url-form@";
  const endpointScheme = "@endpoint-scheme@";
  const fileScheme = "@file-scheme@";
  const keyHeader = "@key-header@";

  // Captured now, before any page script can replace them.
  const fetchImpl = window.fetch.bind(window);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const encode = encodeURIComponent;
  const freeze = Object.freeze;

  // "word://localhost/" where the web view serves private schemes directly, else the http or
  // https form that the web view intercepts.
  function privateBaseUrl(word) {
    return urlForm === 'scheme' ? word + '://localhost/' : urlForm + '://' + word + '.localhost/';
  }

  function settle(response, onSuccess, onError) {
    return response.text().then(function (text) {
      if (!response.ok) {
        onError(text);
        return;
      }
      let value;
      try {
        value = text === '' ? null : parse(text);
      } catch (e) {
        onError('the bridge answered with malformed JSON');
        return;
      }
      onSuccess(value);
    });
  }

  // Sends cmd with its JSON payload; exactly one of onSuccess and onError is called.
  function send(cmd, payload, onSuccess, onError) {
    let body;
    try {
      body = stringify(payload === undefined ? null : payload);
    } catch (e) {
      onError('the arguments cannot be sent: ' + String(e && e.message ? e.message : e));
      return;
    }
    const headers = { 'Content-Type': 'application/json' };
    headers[keyHeader] = key;
    fetchImpl(privateBaseUrl(endpointScheme) + encode(cmd), {
      method: 'POST',
      body: body,
      headers: headers,
    }).then(
      function (response) { return settle(response, onSuccess, onError); },
      function (error) { onError('the bridge cannot be reached: ' + String(error)); });
  }

  Object.defineProperty(shell, 'transport', {
    value: freeze({ send: send, privateBaseUrl: privateBaseUrl, fileScheme: fileScheme }),
    enumerable: true,
  });
})();
