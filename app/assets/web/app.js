// The station's web client: shows the station and its health, and asks for the web PIN
// when the station has one. Everything comes from the station's own REST API.
(function () {
  'use strict';

  var PIN_KEY = 'velloway.pin';
  var REFRESH_MS = 5000;

  function storedPin() {
    try { return window.sessionStorage.getItem(PIN_KEY) || ''; } catch (e) { return ''; }
  }

  function storePin(pin) {
    try { window.sessionStorage.setItem(PIN_KEY, pin); } catch (e) { /* private mode */ }
  }

  // GET a JSON route with the PIN header when one is known.
  function api(path) {
    var headers = { 'Accept': 'application/json' };
    var pin = storedPin();
    if (pin) headers['X-Pin'] = pin;
    return fetch('/api' + path, { headers: headers, cache: 'no-store' }).then(function (response) {
      return response.json().catch(function () { return {}; }).then(function (body) {
        return { status: response.status, body: body };
      });
    });
  }

  function byId(id) { return document.getElementById(id); }

  function showHealth(state, text, time) {
    byId('health-dot').className = 'dot ' + state;
    byId('health-text').textContent = text;
    if (time) byId('health-time').textContent = time;
  }

  function showPinCard(message) {
    byId('pin-card').hidden = false;
    var error = byId('pin-error');
    error.hidden = !message;
    error.textContent = message || '';
  }

  function refresh() {
    api('/health').then(function (answer) {
      if (answer.status === 200 && answer.body.status === 'ok') {
        byId('pin-card').hidden = true;
        showHealth('ok', 'Online', new Date(answer.body.timestamp).toLocaleString());
      } else if (answer.status === 401) {
        showHealth('locked', 'Locked');
        showPinCard(storedPin() ? 'Wrong PIN.' : '');
      } else if (answer.status === 403) {
        showHealth('locked', 'Locked');
        var seconds = answer.body.retry_after_seconds;
        showPinCard('Too many attempts. Try again in ' + seconds + ' s.');
      } else {
        showHealth('error', answer.body.error || ('Error ' + answer.status));
      }
    }).catch(function () {
      showHealth('error', 'Station not reachable');
    });
  }

  byId('station-address').textContent = window.location.host;
  byId('pin-form').addEventListener('submit', function (event) {
    event.preventDefault();
    storePin(byId('pin-input').value.trim());
    byId('pin-input').value = '';
    refresh();
  });

  refresh();
  window.setInterval(refresh, REFRESH_MS);
})();
