// How the page copes with a big catalogue, in Debian's Chromium against the
// Linux program: from the login click to the first card on screen, a search,
// the longest task that held the page while it loaded, and the page's nodes.
// The browser reports only tasks over 50 ms to the page (longtask), so the
// longest task of any length is read from a performance trace of the page's
// main thread, taken in runs of their own (tracing slows the page a little).
// Then the same over a slow link (Chromium's network emulation: 50 KB/s each
// way, 300 ms round trip): the first load of the page, and the login click to
// the first card, with the bytes that crossed the link.
// Run it inside a network namespace of its own (the program takes port 5823):
//   unshare -rn sh -c 'ip link set lo up; node bench/page_catalogue.mjs [entries...] [--slow-only]'
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { startKitbay } from '../tests/page/support/kitbay_program.mjs';
import { launchChromium, newContext } from '../tests/page/support/page_helpers.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const program = process.env.KITBAY_PROGRAM || path.join(root, 'build/linux/kitbay');
const resources = process.env.KITBAY_RESOURCES || path.join(root, 'resources');
const SLOW_LINK = { offline: false, latency: 300, downloadThroughput: 50 * 1024, uploadThroughput: 50 * 1024 };
const SLOW_ENTRIES = 50;   // about an office's catalogue
const sizes = process.argv.slice(2).map(Number).filter(Boolean);
const slowOnly = process.argv.includes('--slow-only');   // the slow-link row alone
const PASSWORD = 'bench-pass';

function catalogue(count) {
  const categories = Array.from({ length: 12 }, (_, i) => ({ id: `c${i}`, name: `分类 ${i}` }));
  const software = Array.from({ length: count }, (_, i) => ({
    id: `s${i}`, categoryId: `c${i % 12}`, name: `软件-${String(i).padStart(5, '0')} Setup`, version: `${i % 9}.${i % 7}.${i % 5}`,
    filePath: `/srv/installers/setup-${i}.exe`, fileSize: 1048576 + i * 4096, fileType: 'exe', addedDate: '2026-12-01', remark: `部门 ${i % 30} 常用`,
  }));
  return { categories, software };
}

// A fresh browser context on the login form, filled in, over a catalogue of `count` entries.
async function loginFormOver(browser, server, count) {
  writeFileSync(path.join(server.dataDir, 'app_data.json'), JSON.stringify(catalogue(count)));
  const context = await newContext(browser, server.url);
  const page = await context.newPage();
  await page.goto('/');
  await page.fill('#login-username', 'admin');
  await page.fill('#login-password', PASSWORD);
  return { context, page };
}

// The longest task on the page's main thread (the thread that lays it out)
// from the login click until half a second after the first card, in ms.
async function longestTracedTask(browser, server, count) {
  const { context, page } = await loginFormOver(browser, server, count);
  await browser.startTracing(page, { categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline'] });
  await page.click('#login-submit');
  await page.waitForSelector('#entries .entry:not(.skeleton)');
  await page.waitForTimeout(500);
  const events = JSON.parse((await browser.stopTracing()).toString()).traceEvents;
  await context.close();
  const layouts = new Map();
  for (const e of events) if (e.name === 'Layout') layouts.set(`${e.pid}/${e.tid}`, (layouts.get(`${e.pid}/${e.tid}`) || 0) + 1);
  const main = [...layouts].sort((a, b) => b[1] - a[1])[0][0];
  return Math.max(...events.filter((e) => e.name === 'RunTask' && e.ph === 'X' && `${e.pid}/${e.tid}` === main).map((e) => e.dur / 1000));
}

async function measure(browser, server, count) {
  const { context, page } = await loginFormOver(browser, server, count);
  await page.evaluate(() => {
    window.__longest = 0;
    new PerformanceObserver((list) => { for (const e of list.getEntries()) window.__longest = Math.max(window.__longest, e.duration); })
      .observe({ type: 'longtask' });
  });
  const firstCard = await page.evaluate(() => new Promise((resolve) => {
    const start = performance.now();
    const seen = () => {
      const card = document.querySelector('#entries .entry:not(.skeleton)');
      if (card && card.getBoundingClientRect().top < innerHeight) resolve(performance.now() - start); else requestAnimationFrame(seen);
    };
    document.querySelector('#login-submit').click();
    requestAnimationFrame(seen);
  }));
  await page.waitForTimeout(500);
  const search = await page.evaluate(() => new Promise((resolve) => {
    const field = document.querySelector('#search');
    const start = performance.now();
    field.value = '部门 7 常用';
    field.dispatchEvent(new Event('input'));
    requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start), 0));
  }));
  const result = await page.evaluate(() => ({ longest: window.__longest, nodes: document.getElementsByTagName('*').length }));
  await context.close();
  return { count, firstCard, search, ...result };
}

// The first load and the login over the slow link, in a fresh context: what crossed the link is the bytes as sent.
async function measureSlowLink(browser, server, count) {
  writeFileSync(path.join(server.dataDir, 'app_data.json'), JSON.stringify(catalogue(count)));
  const context = await newContext(browser, server.url);
  context.setDefaultTimeout(60000);
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  await cdp.send('Network.enable');
  await cdp.send('Network.setCacheDisabled', { cacheDisabled: true });
  await cdp.send('Network.emulateNetworkConditions', SLOW_LINK);
  let bytes = 0;
  cdp.on('Network.loadingFinished', (e) => { bytes += e.encodedDataLength; });
  const loadStart = Date.now();
  await page.goto('/', { waitUntil: 'load' });
  await page.locator('#login-form').waitFor({ state: 'visible' });
  const firstLoad = Date.now() - loadStart;
  const pageBytes = bytes;
  await page.fill('#login-username', 'admin');
  await page.fill('#login-password', PASSWORD);
  const loginStart = Date.now();
  await page.click('#login-submit');
  await page.waitForFunction(() => {
    const card = document.querySelector('#entries .entry:not(.skeleton)');
    return card && card.getBoundingClientRect().top < innerHeight;
  }, null, { polling: 'raf' });
  const firstCard = Date.now() - loginStart;
  await page.waitForTimeout(2000);   // the facts and counts that follow the cards
  await context.close();
  return { firstLoad, pageBytes, firstCard, bytes };
}

const server = await startKitbay({ program, resources, adminPassword: PASSWORD });
const browser = await launchChromium();
try {
  console.log('| Entries | Login click to first card, ms | Search, ms | Tasks over 50 ms while loading, longest, ms | Longest task while loading (trace), ms | Page nodes |');
  console.log('|---------|-------------------------------|------------|---------------------------------------------|----------------------------------------|------------|');
  for (const count of slowOnly ? [] : sizes.length ? sizes : [500, 5000]) {
    const runs = [];
    for (let i = 0; i < 3; i++) runs.push({ ...(await measure(browser, server, count)), traced: await longestTracedTask(browser, server, count) });
    const median = (key) => runs.map((r) => r[key]).sort((a, b) => a - b)[1];
    const longest = median('longest');
    console.log(`| ${count} | ${median('firstCard').toFixed(0)} | ${median('search').toFixed(0)} | ${longest ? longest.toFixed(0) : 'none'} | ` +
      `${median('traced').toFixed(0)} | ${median('nodes')} |`);
  }
  console.log('');
  console.log('| Slow link (50 KB/s, 300 ms RTT), entries | First load of the page, ms | Page, KB | Login click to first card, ms | All, KB |');
  console.log('|-------------------------------------------|----------------------------|----------|-------------------------------|---------|');
  const slow = [];
  for (let i = 0; i < 3; i++) slow.push(await measureSlowLink(browser, server, SLOW_ENTRIES));
  const median = (key) => slow.map((r) => r[key]).sort((a, b) => a - b)[1];
  console.log(`| ${SLOW_ENTRIES} | ${median('firstLoad')} | ${(median('pageBytes') / 1024).toFixed(0)} | ${median('firstCard')} | ${(median('bytes') / 1024).toFixed(0)} |`);
} finally {
  await browser.close();
  await server.stop();
}
