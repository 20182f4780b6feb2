// Drives the station's web client in headless chromium:
//   node web_client_test.mjs URL PIN SCREENSHOT_DIR
// Enters the PIN, selects "Second Printer", turns the auto-print of event PARTY off, and
// waits for the stream's "printer_selected" event to show on the page. Prints one line
// per step; exits non-zero on the first failure.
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

  await page.goto(url);
  await page.locator('#pin-card').waitFor({ state: 'visible' });
  await page.screenshot({ path: join(shots, 'web-1-pin.png'), fullPage: true });
  step('pin asked');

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
  await page.screenshot({ path: join(shots, 'web-3-after.png'), fullPage: true });

  if (errors.length) throw new Error('page errors: ' + errors.join('; '));
  step('done');
} catch (e) {
  failed = true;
  console.log('failed: ' + (e && e.message ? e.message : e));
} finally {
  await browser.close();
}
process.exit(failed ? 1 : 0);
