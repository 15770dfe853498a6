// Launching Debian's Chromium and the few steps that many scenarios share.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { chromium } from 'playwright-core';

const axeScript = createRequire(import.meta.url).resolve('axe-core/axe.min.js');

export const CHROMIUM = '/usr/bin/chromium';

export function launchChromium() {
  // No download of a browser: the system's Chromium. Tests may run as root,
  // where Chromium refuses its sandbox.
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args: ['--no-sandbox', '--lang=zh-CN'] });
}

// Steps wait at most 10 s: the page answers at once on loopback, and a
// failing step should say so well before ctest's time runs out.
export async function newContext(browser, baseURL, viewport = { width: 1280, height: 800 }) {
  const context = await browser.newContext({ baseURL, viewport, locale: 'zh-CN', acceptDownloads: true, colorScheme: 'light' });
  context.setDefaultTimeout(10000);
  return context;
}

export async function logIn(page, username, password) {
  await page.fill('#login-username', username);
  await page.fill('#login-password', password);
  await page.click('#login-submit');
}

export async function logInAndWait(page, username, password) {
  await page.goto('/');
  await logIn(page, username, password);
  await page.locator('#app').waitFor({ state: 'visible' });
  await page.locator('#login-view').waitFor({ state: 'hidden' });
}

export async function openView(page, label) {
  await page.getByRole('tab', { name: label, exact: true }).click();
}

// Waits for a toast that holds the text, and gives its whole text.
export async function toastWith(page, text) {
  const toast = page.locator('.toast', { hasText: text }).last();
  await toast.waitFor({ state: 'visible' });
  return toast.textContent();
}

export async function confirmDialog(page, buttonName) {
  const dialog = page.locator('dialog[open]');
  await dialog.waitFor({ state: 'visible' });
  await dialog.getByRole('button', { name: buttonName, exact: true }).click();
  await dialog.waitFor({ state: 'hidden' });
}

export function screenshotter(folder) {
  mkdirSync(folder, { recursive: true });
  return (page, name) => page.screenshot({ path: path.join(folder, name + '.png'), fullPage: false });
}

// The rows of the catalogue as the user reads them: name of each visible entry.
export async function entryNames(page) {
  return page.locator('#entries .entry .name').allTextContents();
}

export async function noHorizontalScroll(page) {
  const [scrollWidth, width] = await page.evaluate(() => [document.documentElement.scrollWidth, window.innerWidth]);
  assert.ok(scrollWidth <= width, `the page is ${scrollWidth}px wide in a ${width}px window`);
}

// Loopback would finish an upload in one event: the browser itself paces the
// progress its page sees to the given bytes per second (null: full speed
// again). The bytes still reach the server at once; a test that needs them
// slow on the wire goes through a slow relay.
export async function throttleUploads(context, page, bytesPerSecond) {
  const cdp = await context.newCDPSession(page);
  await cdp.send('Network.enable');
  await cdp.send('Network.emulateNetworkConditions', { offline: false, latency: 0, downloadThroughput: -1, uploadThroughput: bytesPerSecond ?? -1 });
  return { restore: () => cdp.send('Network.emulateNetworkConditions', { offline: false, latency: 0, downloadThroughput: -1, uploadThroughput: -1 }) };
}

// axe-core's violations of impact serious or critical on the page as it is
// shown, one line each: the rule and the elements it names.
export async function accessibilityFaults(page) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.addScriptTag({ path: axeScript });
  const violations = await page.evaluate(async () => (await window.axe.run(document, { resultTypes: ['violations'] })).violations
    .filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => `${v.id} (${v.impact}): ${v.nodes.slice(0, 3).map((n) => n.target.join(' ')).join(', ')}`));
  return violations;
}
