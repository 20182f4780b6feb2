// The station's web client: its health, printers with the selected one and its sizes,
// events with their auto-print settings, capture devices, settings, and a live view fed by
// the station's event stream. Everything comes from the station's own REST API; nothing is
// fetched from elsewhere. Texts from the station are always set as text, never as markup.
(function () {
  'use strict';

  var PIN_KEY = 'velloway.pin';
  var HEALTH_MS = 5000;
  var LIVE_LINES = 40;
  var ALL_TYPES = ['photo', 'ai-photo', 'layout'];

  var stream = null;
  var unlocked = false;
  // While the PIN card shows nothing is asked of the station: every request without the
  // right PIN counts as a failed try, and three lock the address out.
  var pinCardShown = false;

  function byId(id) { return document.getElementById(id); }

  function storedPin() {
    try { return window.sessionStorage.getItem(PIN_KEY) || ''; } catch (e) { return ''; }
  }

  function storePin(pin) {
    try { window.sessionStorage.setItem(PIN_KEY, pin); } catch (e) { /* private mode */ }
  }

  // One API call; JSON bodies go as JSON. Resolves to {status, body}; a 401 or 403 shows
  // the PIN card. Every POST, PUT and DELETE is sent as JSON, also without a body: the
  // station refuses any other kind, which is what keeps other web pages from driving it.
  // Nothing is sent while the PIN card shows (status 0).
  function api(method, path, body) {
    if (pinCardShown) return Promise.resolve({ status: 0, body: {} });
    var headers = { 'Accept': 'application/json' };
    var pin = storedPin();
    if (pin) headers['X-Pin'] = pin;
    var init = { method: method, headers: headers, cache: 'no-store' };
    if (method === 'POST' || method === 'PUT' || method === 'DELETE') {
      headers['Content-Type'] = 'application/json';
      if (body !== undefined) init.body = JSON.stringify(body);
    }
    return fetch('/api' + path, init).then(function (response) {
      return response.json().catch(function () { return {}; }).then(function (json) {
        var answer = { status: response.status, body: json };
        if (response.status === 401 || response.status === 403) lock(answer);
        return answer;
      });
    });
  }

  function el(tag, className, text) {
    var node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined && text !== null) node.textContent = String(text);
    return node;
  }

  function clear(node) { while (node.firstChild) node.removeChild(node.firstChild); }

  function message(id, text, isError) {
    var node = byId(id);
    node.hidden = !text;
    node.textContent = text || '';
    node.className = isError ? 'error' : 'detail';
  }

  // ---- access ----

  function lock(answer) {
    unlocked = false;
    pinCardShown = true;
    document.body.classList.add('locked');
    showHealth('locked', 'Locked');
    var card = byId('pin-card');
    card.hidden = false;
    var text = '';
    if (answer.status === 403) text = 'Too many attempts. Try again in ' + answer.body.retry_after_seconds + ' s.';
    else if (storedPin()) text = 'Wrong PIN.';
    message('pin-error', text, true);
    closeStream();
  }

  function unlock() {
    if (unlocked) return;
    unlocked = true;
    document.body.classList.remove('locked');
    byId('pin-card').hidden = true;
    loadAll();
    openStream();
  }

  // ---- health ----

  function showHealth(state, text, time) {
    byId('health-dot').className = 'dot ' + state;
    byId('health-text').textContent = text;
    if (time) byId('health-time').textContent = time;
  }

  function checkHealth() {
    if (pinCardShown) return Promise.resolve();
    return api('GET', '/health').then(function (answer) {
      if (answer.status === 200 && answer.body.status === 'ok') {
        showHealth('ok', 'Online', new Date(answer.body.timestamp).toLocaleString());
        unlock();
      } else if (answer.status !== 401 && answer.status !== 403) {
        showHealth('error', answer.body.error || ('Error ' + answer.status));
      }
    }).catch(function () {
      showHealth('error', 'Station not reachable');
    });
  }

  // ---- settings ----

  function loadSettings() {
    api('GET', '/settings').then(function (answer) {
      if (answer.status !== 200) return;
      byId('autoprint-toggle').checked = !!answer.body.autoprint;
      byId('server-port').textContent = answer.body.server.port;
      byId('server-pin').textContent = answer.body.server.pinEnabled ? 'on' : 'off';
    });
    api('GET', '/settings/version').then(function (answer) {
      if (answer.status === 200) byId('station-version').textContent = 'Version ' + answer.body.version + ' (' + answer.body.build + ')';
    });
  }

  // ---- printers ----

  var selectedPrinter = null;

  function loadPrinters() {
    return api('GET', '/printers').then(function (answer) {
      if (answer.status !== 200) return;
      var list = byId('printers-list');
      clear(list);
      var printers = answer.body.printers || [];
      byId('printers-empty').hidden = printers.length > 0;
      var selected = null;
      printers.forEach(function (printer) {
        var item = el('li', printer.isSelected ? 'selected' : '');
        item.dataset.name = printer.name;
        var label = el('span', 'grow');
        label.appendChild(el('strong', '', printer.name));
        label.appendChild(el('span', 'tag ' + printer.status, printer.status));
        if (printer.isDefault) label.appendChild(el('span', 'tag', 'default'));
        item.appendChild(label);
        if (printer.isSelected) {
          selected = printer.name;
          item.appendChild(el('span', 'chosen', 'Selected'));
        } else {
          var choose = el('button', 'ghost select-printer', 'Select');
          choose.type = 'button';
          choose.addEventListener('click', function () { selectPrinter(printer.name); });
          item.appendChild(choose);
        }
        list.appendChild(item);
      });
      if (selected !== selectedPrinter || selected === null) {
        selectedPrinter = selected;
        loadSizes();
      }
    });
  }

  function selectPrinter(name) {
    api('PUT', '/printers/selected', { name: name }).then(function (answer) {
      if (answer.status !== 200) message('settings-message', answer.body.error || 'Could not select the printer', true);
      loadPrinters();
    });
  }

  function loadSizes() {
    var list = byId('sizes-list');
    clear(list);
    byId('sizes-title').hidden = !selectedPrinter;
    if (!selectedPrinter) return;
    byId('sizes-printer').textContent = selectedPrinter;
    api('GET', '/printers/' + encodeURIComponent(selectedPrinter) + '/sizes').then(function (answer) {
      if (answer.status !== 200) {
        list.appendChild(el('li', 'detail', answer.body.error || 'Sizes not available'));
        return;
      }
      (answer.body.sizes || []).forEach(function (size) {
        var item = el('li');
        item.appendChild(el('span', 'grow', size.displayName));
        item.appendChild(el('span', 'detail', Math.round(size.width) + ' × ' + Math.round(size.height) + ' mm, ' + size.orientation));
        if (!size.normalEnabled) item.appendChild(el('span', 'tag', 'normal off'));
        if (!size.stripEnabled) item.appendChild(el('span', 'tag', 'strip off'));
        list.appendChild(item);
      });
    });
  }

  // ---- events ----

  function loadEvents() {
    return api('GET', '/events').then(function (answer) {
      if (answer.status !== 200) return;
      var list = byId('events-list');
      clear(list);
      var events = answer.body.events || [];
      byId('events-empty').hidden = events.length > 0;
      events.forEach(function (event) {
        var item = el('li');
        item.dataset.code = event.eventcode;
        var label = el('span', 'grow');
        label.appendChild(el('strong', '', event.name || event.eventcode));
        label.appendChild(el('span', 'detail', ' ' + event.eventcode + ' · ' + event.photos + ' photos'));
        item.appendChild(label);
        var toggle = el('label', 'switch');
        var box = el('input', 'event-autoprint');
        box.type = 'checkbox';
        box.disabled = true;
        toggle.appendChild(box);
        toggle.appendChild(document.createTextNode(' Auto-print'));
        item.appendChild(toggle);
        list.appendChild(item);
        api('GET', '/events/' + encodeURIComponent(event.eventcode) + '/autoprint').then(function (config) {
          if (config.status !== 200) return;
          box.checked = (config.body.config.enabledTypes || []).length > 0;
          box.disabled = false;
        });
        box.addEventListener('change', function () {
          box.disabled = true;
          var types = box.checked ? ALL_TYPES : [];
          api('PUT', '/events/' + encodeURIComponent(event.eventcode) + '/autoprint', { enabledTypes: types }).then(function (result) {
            box.disabled = false;
            if (result.status !== 200) box.checked = !box.checked;
            else item.dataset.saved = box.checked ? 'on' : 'off';
          });
        });
      });
    });
  }

  // ---- devices ----

  function loadDevices() {
    return api('GET', '/devices').then(function (answer) {
      var list = byId('devices-list');
      clear(list);
      if (answer.status !== 200) {
        byId('devices-empty').hidden = false;
        byId('devices-empty').textContent = answer.body.error || 'Devices not available.';
        return;
      }
      var devices = answer.body.devices || [];
      byId('devices-empty').hidden = devices.length > 0;
      byId('devices-empty').textContent = 'No devices found.';
      byId('devices-discover').disabled = !!answer.body.isDiscovering;
      devices.forEach(function (device) {
        var item = el('li');
        item.dataset.id = device.id;
        var label = el('span', 'grow');
        label.appendChild(el('strong', '', device.name));
        label.appendChild(el('span', 'detail', ' ' + device.host + ':' + device.port + ' · ' + device.connection));
        item.appendChild(label);
        var toggle = el('label', 'switch');
        var box = el('input', 'device-enabled');
        box.type = 'checkbox';
        box.checked = !!device.enabled;
        box.addEventListener('change', function () {
          api('PUT', '/devices/' + encodeURIComponent(device.id) + '/enabled', { enabled: box.checked }).then(function (result) {
            if (result.status !== 200) box.checked = !box.checked;
          });
        });
        toggle.appendChild(box);
        toggle.appendChild(document.createTextNode(' Enabled'));
        item.appendChild(toggle);
        if (device.isManual) {
          var remove = el('button', 'ghost', 'Remove');
          remove.type = 'button';
          remove.addEventListener('click', function () {
            api('DELETE', '/devices/' + encodeURIComponent(device.id)).then(loadDevices);
          });
          item.appendChild(remove);
        }
        list.appendChild(item);
      });
    });
  }

  // ---- live view ----

  function live(event, data) {
    var log = byId('live-log');
    var line = el('li');
    line.dataset.event = event;
    line.appendChild(el('time', '', new Date().toLocaleTimeString()));
    line.appendChild(el('strong', '', event));
    line.appendChild(el('code', '', JSON.stringify(data)));
    log.insertBefore(line, log.firstChild);
    while (log.childNodes.length > LIVE_LINES) log.removeChild(log.lastChild);
  }

  function setLive(on) {
    var state = byId('live-state');
    state.className = 'live ' + (on ? 'on' : 'off');
    state.textContent = on ? 'Live' : 'Offline';
  }

  var reactions = {
    printers_updated: loadPrinters,
    printer_selected: loadPrinters,
    devices_updated: loadDevices,
    devices_enabled_updated: loadDevices,
    events_updated: loadEvents,
    autoprint_updated: function (data) { byId('autoprint-toggle').checked = !!data.autoprint; },
    auth_updated: function () {},
    watching_updated: function () {},
  };

  function openStream() {
    if (stream || !window.EventSource) return;
    var pin = storedPin();
    // EventSource sends no headers of its own: the PIN rides in the query.
    stream = new EventSource('/api/sse' + (pin ? '?pin=' + encodeURIComponent(pin) : ''));
    stream.addEventListener('connected', function () { setLive(true); });
    stream.addEventListener('initial_state', function (e) { live('initial_state', JSON.parse(e.data)); });
    Object.keys(reactions).forEach(function (name) {
      stream.addEventListener(name, function (e) {
        var data = JSON.parse(e.data);
        live(name, data);
        reactions[name](data);
      });
    });
    stream.onerror = function () {
      setLive(false);
      // The browser retries by itself; a refused PIN shows through the next health check.
    };
  }

  function closeStream() {
    if (stream) stream.close();
    stream = null;
    setLive(false);
  }

  function loadAll() {
    loadSettings();
    loadPrinters();
    loadEvents();
    loadDevices();
  }

  // ---- wiring ----

  byId('station-address').textContent = window.location.host;
  byId('pin-form').addEventListener('submit', function (event) {
    event.preventDefault();
    storePin(byId('pin-input').value.trim());
    byId('pin-input').value = '';
    pinCardShown = false; // a PIN was entered: ask again, once
    checkHealth();
  });
  byId('autoprint-toggle').addEventListener('change', function () {
    var box = byId('autoprint-toggle');
    api('PUT', '/settings/autoprint', { enabled: box.checked }).then(function (answer) {
      if (answer.status !== 200) box.checked = !box.checked;
    });
  });
  byId('server-form').addEventListener('submit', function (event) {
    event.preventDefault();
    var pin = byId('server-pin-input').value.trim();
    api('PUT', '/settings/server', { pin: pin }).then(function (answer) {
      if (answer.status === 200) {
        byId('server-pin-input').value = '';
        storePin(pin);
        message('settings-message', pin ? 'PIN set.' : 'PIN removed.', false);
        loadSettings();
      } else {
        message('settings-message', answer.body.error || 'Could not set the PIN', true);
      }
    });
  });
  byId('printers-refresh').addEventListener('click', function () {
    api('POST', '/printers/refresh').then(loadPrinters);
  });
  byId('devices-discover').addEventListener('click', function () {
    api('POST', '/devices/discover').then(function (answer) {
      message('devices-message', answer.status === 200 ? answer.body.message : (answer.body.error || 'Search failed'), answer.status !== 200);
    });
  });
  byId('device-form').addEventListener('submit', function (event) {
    event.preventDefault();
    var host = byId('device-host').value.trim();
    api('POST', '/devices', { host: host }).then(function (answer) {
      if (answer.status === 200) {
        byId('device-host').value = '';
        message('devices-message', 'Added ' + answer.body.device.name + '.', false);
        loadDevices();
      } else {
        message('devices-message', answer.body.error || 'Could not add the device', true);
      }
    });
  });

  checkHealth();
  window.setInterval(checkHealth, HEALTH_MS);
})();
