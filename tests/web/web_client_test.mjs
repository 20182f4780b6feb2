// Drives the station's web client in headless chromium:
//   node web_client_test.mjs URL PIN SCREENSHOT_DIR
// Leaves the PIN card up for a minute of the page's own time (a fake clock, run forward at
// once) and checks that the page asked the station nothing meanwhile, enters the PIN,
// selects "Second Printer", turns the auto-print of event PARTY off, waits for the
// stream's "printer_selected" event to show on the page, then refreshes the printers,
// searches for devices, adds a device by address and removes it again. Every POST, PUT
// and DELETE the page sends must go as JSON and be answered without an error. Prints one
// line per step; exits non-zero on the first failure.
import { chromium } from 'playwright-core';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';

const [url, pin, shots] = process.argv.slice(2);
mkdirSync(shots, { recursive: true });
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--no-proxy-server'],
});
const step = (name) => console.log('step: ' + name);
let failed = false;
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.setDefaultTimeout(30000);

  // Every API request the page makes, and every API answer that is an error.
  const requests = [];
  const refused = [];
  page.on('request', (request) => {
    if (new URL(request.url()).pathname.startsWith('/api/')) requests.push(request);
  });
  page.on('response', (response) => {
    if (new URL(response.url()).pathname.startsWith('/api/') && response.status() >= 400 && response.status() !== 401)
      refused.push(response.request().method() + ' ' + new URL(response.url()).pathname + ' ' + response.status());
  });
  const changesState = (r) => ['POST', 'PUT', 'DELETE'].includes(r.method());

  await page.clock.install();
  await page.goto(url);
  await page.locator('#pin-card').waitFor({ state: 'visible' });
  await page.screenshot({ path: join(shots, 'web-1-pin.png'), fullPage: true });
  step('pin asked');

  // A minute with the card up: the page's timers all run, yet nothing goes to the station.
  const asked = requests.length;
  await page.clock.runFor(60000);
  if (requests.length !== asked)
    throw new Error((requests.length - asked) + ' API request(s) while the PIN card showed: ' +
      requests.slice(asked).map((r) => r.method() + ' ' + r.url()).join(', '));
  step('nothing asked for a minute');

  await page.fill('#pin-input', pin);
  await page.click('#pin-form button');
  await page.locator('#live-state.on').waitFor();
  await page.locator('#printers-list li[data-name="Second Printer"] .select-printer').waitFor();
  await page.locator('#sizes-list li').first().waitFor();
  step('unlocked and live');
  await page.screenshot({ path: join(shots, 'web-2-station.png'), fullPage: true });

  await page.click('#printers-list li[data-name="Second Printer"] .select-printer');
  await page.locator('#live-log li[data-event="printer_selected"]', { hasText: 'Second Printer' }).waitFor();
  await page.locator('#printers-list li.selected[data-name="Second Printer"]').waitFor();
  step('printer selected and streamed');

  const box = page.locator('#events-list li[data-code="PARTY"] input.event-autoprint');
  await box.waitFor();
  await page.waitForFunction(() => {
    const b = document.querySelector('#events-list li[data-code="PARTY"] input.event-autoprint');
    return b && !b.disabled && b.checked;
  });
  await box.click();
  await page.locator('#events-list li[data-code="PARTY"][data-saved="off"]').waitFor();
  step('event auto-print off');

  // The calls without a body: Refresh, Search, and a device's removal.
  await Promise.all([
    page.waitForResponse((r) => r.url().endsWith('/api/printers/refresh')),
    page.click('#printers-refresh'),
  ]);
  await Promise.all([
    page.waitForResponse((r) => r.url().endsWith('/api/devices/discover')),
    page.click('#devices-discover'),
  ]);
  await page.locator('#devices-message:not([hidden])').waitFor();
  await page.fill('#device-host', '127.0.0.1');
  await page.click('#device-form button');
  const added = page.locator('#devices-list li', { hasText: 'Manual Device (127.0.0.1)' });
  await added.locator('button', { hasText: 'Remove' }).click();
  await added.waitFor({ state: 'detached' });
  step('refresh, search, add and remove');
  await page.screenshot({ path: join(shots, 'web-3-after.png'), fullPage: true });

  const notJson = requests.filter((r) => changesState(r) &&
    (r.headers()['content-type'] || '').split(';')[0].trim() !== 'application/json');
  if (notJson.length)
    throw new Error('sent without the JSON content type: ' + notJson.map((r) => r.method() + ' ' + r.url()).join(', '));
  for (const wanted of ['POST /api/printers/refresh', 'POST /api/devices/discover', 'DELETE /api/devices/'])
    if (!requests.some((r) => (r.method() + ' ' + new URL(r.url()).pathname).startsWith(wanted)))
      throw new Error('never sent: ' + wanted);
  if (refused.length) throw new Error('refused: ' + refused.join('; '));
  if (errors.length) throw new Error('page errors: ' + errors.join('; '));
  step('done');
} catch (e) {
  failed = true;
  console.log('failed: ' + (e && e.message ? e.message : e));
} finally {
  await browser.close();
}
process.exit(failed ? 1 : 0);
