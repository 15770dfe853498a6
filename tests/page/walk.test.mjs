// What a first walk through the page met: an administrator's empty
// catalogue, a viewer's counts and failures, a kicked viewer's page, the
// categories on a phone and the online sessions; in Debian's Chromium
// against the real Linux program. Screenshots go to the artifacts folder.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { artifacts, program, resources } from './support/page_paths.mjs';
import { closePageSession, startPageSession } from './support/page_session.mjs';
import { REMOTE_ADDRESS } from './support/remote_relay.mjs';
import {
  accessibilityFaults, logInAndWait, newContext, noHorizontalScroll, openView, screenshotter, toastWith,
} from './support/page_helpers.mjs';

const ADMIN_PASSWORD = 'walk-admin-pass';
const VIEWER = { username: 'wang', password: 'wang-pass-1' };
const PHONE = { width: 390, height: 844 };

describe('the page on a first walk through it', () => {
  let server, relay, browser, admin, adminPage;
  const shot = screenshotter(artifacts);
  const installerPath = () => path.join(server.folder, 'Walk-Setup.exe');

  // The catalogue as the administrator saves it: twelve categories and one installer.
  async function saveCatalogue(software) {
    const categories = Array.from({ length: 12 }, (_, i) => ({ id: 'c' + i, name: ['聊天通讯', '办公软件', '驱动程序', '系统工具', '图形图像', '影音播放', '开发工具', '网络工具', '安全软件', '输入法', '压缩解压', '阅读器'][i] }));
    const saved = await adminPage.request.post('/api/save_local',
      { data: { filename: 'app_data.json', content: JSON.stringify({ categories, software }) } }).then((r) => r.json());
    assert.equal(saved.success, true, JSON.stringify(saved));
  }

  let session;
  before(async () => {
    session = await startPageSession({ program, resources, adminPassword: ADMIN_PASSWORD });
    ({ server, relay, browser, admin, adminPage } = session);
  });

  after(() => closePageSession(session));

  it('sends the page gzip-compressed to the browser', async () => {
    const response = await adminPage.goto('/');
    const headers = await response.allHeaders();
    assert.equal(headers['content-encoding'], 'gzip');
    assert.equal(headers.vary, 'Accept-Encoding');
    assert.equal(await adminPage.title(), await adminPage.evaluate(() => document.title));
    assert.ok(await adminPage.isVisible('#login-form'));
  });

  it('shows an administrator the two ways to fill an empty catalogue as links, and the LAN address with its QR code', async () => {
    await logInAndWait(adminPage, 'admin', ADMIN_PASSWORD);
    const start = adminPage.locator('#entries .empty-start');
    await start.waitFor();
    assert.match(await start.locator('p').first().textContent(), /^目录为空：上传安装包或扫描文件夹来添加软件$/);
    const { ip } = await adminPage.request.get('/api/info').then((r) => r.json());
    assert.equal(await start.locator('.empty-lan-url').textContent(), `http://${ip}:5823`);
    assert.equal(await start.locator('canvas').isVisible(), true, 'the QR code is drawn');
    assert.equal(await adminPage.locator('#entries canvas').count(), 1, 'shown once');
    for (const [width, height, size] of [[1280, 800, 'desktop'], [PHONE.width, PHONE.height, 'phone']]) {
      await adminPage.setViewportSize({ width, height });
      await noHorizontalScroll(adminPage);
      assert.deepEqual(await accessibilityFaults(adminPage), []);
      await shot(adminPage, `walk-empty-catalogue-${size}`);
    }
    await adminPage.setViewportSize({ width: 1280, height: 800 });

    await start.getByRole('link', { name: '上传安装包' }).click();
    assert.equal(await adminPage.isVisible('#view-upload'), true);
    assert.equal(await adminPage.textContent('#upload-name-hint'), '留空则用文件中的产品名称或文件名；仅单个文件时使用');
    await openView(adminPage, '软件目录');
    await adminPage.locator('#entries .empty-start').getByRole('link', { name: '扫描文件夹' }).click();
    assert.equal(await adminPage.isVisible('#view-scan'), true);
    await openView(adminPage, '软件目录');
  });

  it('keeps twelve categories on one row that scrolls sideways on a phone, the chosen one in view', async () => {
    writeFileSync(installerPath(), Buffer.alloc(64 * 1024, 7));
    await saveCatalogue([{ id: 's1', name: '演示安装包', categoryId: 'c11', filePath: installerPath(), fileSize: 65536 }]);
    const phone = await newContext(browser, server.url, PHONE);
    try {
      const page = await phone.newPage();
      await logInAndWait(page, 'admin', ADMIN_PASSWORD);
      await page.locator('#entries .entry').first().waitFor();
      const chips = page.locator('#category-chips');
      const row = await chips.evaluate((node) => ({ height: node.getBoundingClientRect().height, scrolls: node.scrollWidth > node.clientWidth,
        chipHeight: node.querySelector('button').getBoundingClientRect().height }));
      assert.ok(row.scrolls, 'the row scrolls sideways');
      assert.ok(row.height < row.chipHeight * 2, `the chips take ${row.height}px, a chip ${row.chipHeight}px`);
      await noHorizontalScroll(page);

      await chips.getByRole('button', { name: /阅读器/ }).click();
      await page.waitForFunction(() => document.querySelector('#category-chips [aria-pressed=true]')?.textContent.startsWith('阅读器'));
      const inView = await chips.evaluate((node) => {
        const chosen = node.querySelector('[aria-pressed=true]').getBoundingClientRect(), box = node.getBoundingClientRect();
        return chosen.left >= box.left - 1 && chosen.right <= box.right + 1;
      });
      assert.ok(inView, 'the chosen chip is in view after the row was drawn again');
      assert.deepEqual(await page.locator('#entries .entry .name').allTextContents(), ['演示安装包']);
      await shot(page, 'walk-phone-chips');
    } finally {
      await phone.close();
    }
  });

  it('shows a viewer the download count without a stray "null", and a connection failure in Chinese with whom to ask', async () => {
    await adminPage.request.post('/api/user/add', { data: { username: VIEWER.username, password: VIEWER.password, role: 'viewer' } });
    const viewer = await newContext(browser, relay.url);
    try {
      const page = await viewer.newPage();
      await logInAndWait(page, VIEWER.username, VIEWER.password);
      const card = page.locator('#entries .entry', { hasText: '演示安装包' });
      await card.waitFor();
      const download = page.waitForEvent('download');
      await card.getByRole('link', { name: '下载' }).click();
      await (await download).path();
      await card.locator('.counts', { hasText: '下载 1 次' }).waitFor();
      assert.equal(await card.locator('.counts').textContent(), '下载 1 次');
      assert.doesNotMatch(await card.textContent(), /null/);

      // The server away: the browser's fetch fails with its own English text.
      await page.route('**/api/**', (route) => route.abort('connectionrefused'));
      await card.getByRole('link', { name: '下载' }).click();
      const told = await toastWith(page, '无法连接服务器');
      assert.match(told, /无法连接服务器，它可能已关闭或网络中断。请联系管理员检查服务器（127\.0\.0\.1:\d+）/);
      assert.doesNotMatch(told, /Failed to fetch/);
      await shot(page, 'walk-viewer-unreachable');
    } finally {
      await viewer.close();
    }
    // An administrator is not told to ask someone else.
    await adminPage.route('**/api/online_users', (route) => route.abort('connectionrefused'));
    await openView(adminPage, '在线用户');
    await adminPage.waitForFunction(() => document.querySelector('#online-state').textContent.startsWith('无法连接服务器'));
    assert.equal(await adminPage.textContent('#online-state'), '无法连接服务器，它可能已关闭或网络中断');
    await adminPage.unroute('**/api/online_users');
    await openView(adminPage, '软件目录');
  });

  it('stops every background request of a viewer\'s page once its session was ended', async () => {
    const viewer = await newContext(browser, relay.url);
    try {
      const page = await viewer.newPage();
      await page.clock.install();
      // Facts that never come: the page keeps asking for them, each wait longer.
      const asked = [];
      await page.route('**/api/installer_facts', async (route) => {
        asked.push(Date.now());
        const response = await route.fetch();
        if (response.status() !== 200) return route.fulfill({ response });
        return route.fulfill({ response, json: { success: true, facts: {} } });
      });
      await logInAndWait(page, VIEWER.username, VIEWER.password);
      await page.locator('#entries .entry').first().waitFor();
      await page.clock.fastForward(3500);
      await until(() => asked.length >= 2, 'the page asks again for the facts');
      const kicked = await adminPage.request.post('/api/kick_user', { data: { username: VIEWER.username, ip: REMOTE_ADDRESS } }).then((r) => r.json());
      assert.equal(kicked.kicked, 1);

      await page.clock.fastForward(6500);   // the next ask meets the ended session
      await page.locator('#login-view').waitFor({ state: 'visible' });
      assert.equal(await page.textContent('#login-message'), '会话已结束，请重新登录');
      const afterEnd = asked.length;
      for (let i = 0; i < 6; i++) await page.clock.fastForward(30000);
      await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
      assert.equal(asked.length, afterEnd, 'no request after the session ended');
    } finally {
      await viewer.close();
    }
  });

  it('lists each session\'s last use in 在线用户, the page\'s own marked, at desktop and phone width', async () => {
    await openView(adminPage, '在线用户');
    await adminPage.click('#online-reload');
    const own = adminPage.locator('#online-rows tr.current');
    await own.waitFor();
    assert.equal(await adminPage.locator('#view-online thead th').nth(4).textContent(), '最近使用');
    const { online_users: users } = await adminPage.request.get('/api/online_users').then((r) => r.json());
    for (const user of users) assert.match(user.last_use, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
    assert.match(await own.locator('.last-use').textContent(), /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
    assert.ok(await own.getByText('当前会话').isVisible());
    for (const [width, height, size] of [[1280, 800, 'desktop'], [PHONE.width, PHONE.height, 'phone']]) {
      await adminPage.setViewportSize({ width, height });
      await noHorizontalScroll(adminPage);
      assert.ok(await own.locator('.last-use').isVisible(), `last use shown, ${size}`);
      assert.deepEqual(await accessibilityFaults(adminPage), []);
      await shot(adminPage, `walk-online-last-use-${size}`);
    }
    await adminPage.setViewportSize({ width: 1280, height: 800 });
  });
});

// Waits up to 10 s for something the page does on its own.
async function until(condition, what) {
  for (let tries = 0; !condition(); tries++) {
    if (tries > 200) throw new Error('timed out: ' + what);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}
