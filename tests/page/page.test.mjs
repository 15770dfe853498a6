// The browser page in Debian's Chromium against the real Linux program, in a
// fresh folder: one administrator's session carried through the scenarios,
// a viewer from "another machine" in a second browser context, and the page
// at phone width. Screenshots of the main views go to the artifacts folder.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { appendFileSync, copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { artifacts, program, resources, sourceDir } from './support/page_paths.mjs';
import { closePageSession, startPageSession } from './support/page_session.mjs';
import { REMOTE_ADDRESS } from './support/remote_relay.mjs';
import { startSlowRelay } from './support/slow_relay.mjs';
import {
  accessibilityFaults, confirmDialog, entryNames, logIn, logInAndWait, newContext, noHorizontalScroll, openView, screenshotter, throttleUploads, toastWith,
} from './support/page_helpers.mjs';

// Windows programs made by the mingw tools in the Linux build (the pe_fixtures target).
const peFixtures = process.env.KITBAY_PE_FIXTURES || path.join(sourceDir, 'build/linux/tests/pe_fixtures');
function peFixture(name) {
  const file = path.join(peFixtures, name);
  assert.ok(existsSync(file), `${file} is missing: build the pe_fixtures target of the Linux build first`);
  return file;
}
const ADMIN_PASSWORD = 'page-admin-pass';
const VIEWER = { username: 'li', password: 'li-pass-1' };

// An installer of 1.5 MiB with recognisable bytes, so the download can be compared.
const installer = {
  name: 'KitbayDemo-Setup.exe',
  mimeType: 'application/octet-stream',
  buffer: Buffer.from(Array.from({ length: 1536 * 1024 }, (_, i) => (i * 31 + 7) % 251)),
};
const HOSTILE_TEXT = '<script>window.__kitbayInjected = 1</script>';
// Linux lets a file name hold what Windows names cannot: a scan brings it in as it is.
const HOSTILE_FILE = '<script>window.__kitbayInjected = 2<.exe';

describe('the Kitbay page in a real browser', () => {
  let server, relay, browser, admin, adminPage;
  const shot = screenshotter(artifacts);

  let session;
  before(async () => {
    session = await startPageSession({ program, resources, adminPassword: ADMIN_PASSWORD });
    ({ server, relay, browser, admin, adminPage } = session);
  });

  after(() => closePageSession(session));

  // The page as it is, at desktop and phone width in both schemes: nothing scrolls
  // sideways, axe finds no serious fault, a screenshot of each (with `shown` in sight); back to desktop and light.
  async function checkEveryLook(page, name, shown) {
    for (const [width, height, size] of [[1280, 800, 'desktop'], [390, 844, 'phone']]) {
      await page.setViewportSize({ width, height });
      if (shown) await shown.scrollIntoViewIfNeeded();
      for (const scheme of ['light', 'dark']) {
        await page.emulateMedia({ colorScheme: scheme });
        await noHorizontalScroll(page);
        const faults = await accessibilityFaults(page);
        assert.deepEqual(faults, [], `${name}, ${size}, ${scheme}: ${faults.join('; ')}`);
        await shot(page, `${name}-${size}-${scheme}`);
      }
    }
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.emulateMedia({ colorScheme: 'light' });
  }
  it('shows the server\'s message for a wrong password and keeps the login form', async () => {
    await adminPage.goto('/');
    await shot(adminPage, 'desktop-login');
    await logIn(adminPage, 'admin', 'not-the-password');
    await adminPage.waitForFunction(() => document.querySelector('#login-message').textContent !== '');
    assert.equal(await adminPage.textContent('#login-message'), '用户名或密码错误');
    assert.equal(await adminPage.isVisible('#app'), false);
  });

  it('logs the administrator in to the catalogue with every administrator view offered', async () => {
    await logIn(adminPage, 'admin', ADMIN_PASSWORD);
    await adminPage.locator('#app').waitFor({ state: 'visible' });
    const tabs = await adminPage.getByRole('tab').allTextContents();
    assert.deepEqual(tabs, ['软件目录', '上传', '扫描文件夹', '分类管理', '用户', '在线用户', '操作日志', '服务器']);
    assert.match(await adminPage.textContent('#who'), /admin（管理员）/);
    // Loopback is the server's own desktop: the local controls are there.
    assert.equal(await adminPage.isVisible('#view-server [data-local]', { strict: false }), false);
    await adminPage.waitForFunction(() => !document.querySelector('#entries .skeleton'));
  });

  it('reminds the administrator to change the first password, with the dialog one click away', async () => {
    const notice = adminPage.locator('#first-password-notice');
    await notice.waitFor({ state: 'visible' });
    assert.match(await notice.textContent(), /请修改初始密码/);
    await shot(adminPage, 'desktop-first-password');
    await notice.getByRole('button', { name: '修改密码' }).click();
    const dialog = adminPage.locator('dialog[open]');
    await dialog.waitFor({ state: 'visible' });
    assert.equal(await dialog.locator('h2').textContent(), '修改密码');
    assert.equal(await dialog.evaluate((node) => node.contains(document.activeElement) && document.activeElement.autocomplete), 'current-password');
    await dialog.getByRole('button', { name: '取消' }).click();
    await dialog.waitFor({ state: 'detached' });
    assert.equal(await notice.isVisible(), true, 'still there after the dialog was cancelled');
    await notice.getByRole('button', { name: '稍后' }).click();
    assert.equal(await notice.isVisible(), false, 'put off');

    // A second session of the same account: its notice, readable in both schemes and at phone
    // width, goes once the password is changed through it.
    const other = await newContext(browser, server.url);
    try {
      const page = await other.newPage();
      await logInAndWait(page, 'admin', ADMIN_PASSWORD);
      const its = page.locator('#first-password-notice');
      await its.waitFor({ state: 'visible' });
      await checkEveryLook(page, 'first-password');
      await its.getByRole('button', { name: '修改密码' }).click();
      const fields = page.locator('dialog[open] input[type=password]');
      await fields.nth(0).fill(ADMIN_PASSWORD);
      await fields.nth(1).fill('changed-first-pass');
      await fields.nth(2).fill('changed-first-pass');
      await page.locator('dialog[open]').getByRole('button', { name: '修改' }).click();
      await page.locator('dialog[open]').waitFor({ state: 'detached' });
      await its.waitFor({ state: 'hidden' });
      assert.ok(existsSync(path.join(server.dataDir, 'users.json')));
      // Back to the suite's password; the notice stays gone, users.json being there.
      const back = await page.request.post('/api/change_password', { data: { old_password: 'changed-first-pass', new_password: ADMIN_PASSWORD } });
      assert.equal((await back.json()).success, true);
      await page.reload();
      await page.locator('#app').waitFor({ state: 'visible' });
      assert.equal(await its.isVisible(), false);
    } finally {
      await other.close();
    }
  });

  it('focuses the search field when / is typed outside a field', async () => {
    await adminPage.locator('body').click({ position: { x: 5, y: 300 } });
    await adminPage.keyboard.press('/');
    assert.equal(await adminPage.evaluate(() => document.activeElement.id), 'search');
    await adminPage.keyboard.press('Tab');
  });

  it('uploads a file with a progress bar that moves, under a throttled network', async () => {
    await openView(adminPage, '上传');
    await adminPage.setInputFiles('#upload-input', [installer]);
    await adminPage.fill('#upload-version', '2.4.1');
    await adminPage.fill('#upload-remark', '部门常用 办公套件');
    const throttle = await throttleUploads(admin, adminPage, 256 * 1024);
    await adminPage.click('#upload-start');
    await adminPage.waitForFunction(() => {
      const bar = document.querySelector('#upload-list progress');
      return bar && bar.value > 0 && bar.value < 100;
    });
    const midway = await adminPage.textContent('#upload-list .upload-status');
    assert.match(midway, /^\d+% · .+ \/ 1\.5 MB · /);
    await shot(adminPage, 'desktop-upload-progress');
    const first = await adminPage.$eval('#upload-list progress', (bar) => bar.value);
    await adminPage.waitForFunction((before) => document.querySelector('#upload-list progress').value > before, first);
    const later = await adminPage.textContent('#upload-list .upload-status');
    assert.match(later, /^\d+% · .+ · [\d.]+ (B|KB|MB)\/s · 剩余 \d+ (秒|分)/, 'speed and time left measured');
    await adminPage.locator('#upload-list .upload-item.done').waitFor();
    await throttle.restore();
    assert.match(await adminPage.textContent('#upload-list .upload-status'), /^上传成功/);
  });

  it('cancels an upload in flight, which adds nothing to the catalogue', async () => {
    await adminPage.click('#upload-clear');
    // Over a slow link, so that the cancel comes while the body is still on its way.
    const slowLink = await startSlowRelay(5823, 128 * 1024);
    const slowPage = await admin.newPage();
    try {
      await slowPage.goto(slowLink.url + '/');
      await slowPage.locator('#app').waitFor({ state: 'visible' });
      await openView(slowPage, '上传');
      await slowPage.setInputFiles('#upload-input', [{ ...installer, name: 'Cancelled-Setup.exe' }]);
      await slowPage.click('#upload-start');
      await slowPage.waitForFunction(() => document.querySelector('#upload-list progress').value > 0);
      // The upload is ended on the server too; the page is not closed before that is asked.
      const ended = slowPage.waitForResponse((response) => response.request().method() === 'DELETE');
      await slowPage.locator('#upload-list .upload-item').getByRole('button', { name: '取消' }).click();
      assert.equal((await ended).status(), 204);
      await slowPage.locator('#upload-list .upload-item.failed').waitFor();
      assert.equal(await slowPage.textContent('#upload-list .upload-status'), '已取消');
    } finally {
      await slowPage.close();
      await slowLink.close();
    }
    const doc = JSON.parse(readFileSync(path.join(server.dataDir, 'app_data.json'), 'utf8'));
    assert.deepEqual(doc.software.map((e) => e.name), ['KitbayDemo-Setup']);
    // The part of the body that had arrived goes once the server has ended the upload.
    const leftovers = () => [...readdirSync(server.dataDir), ...readdirSync(path.join(server.dataDir, 'uploads'))]
      .filter((name) => name.startsWith('.kitbay-'));
    for (let tries = 0; leftovers().length > 0 && tries < 100; tries++) await new Promise((resolve) => setTimeout(resolve, 50));
    assert.deepEqual(leftovers(), []);
    assert.deepEqual(readdirSync(path.join(server.dataDir, 'uploads')), ['KitbayDemo-Setup.exe']);
  });

  it('uploads several files at once and shows a remark with <script> as plain text', async () => {
    await adminPage.setInputFiles('#upload-input', [
      { name: 'tool.x64.msi', mimeType: 'application/octet-stream', buffer: Buffer.from('msi bytes') },
      { name: 'Portable.zip', mimeType: 'application/zip', buffer: Buffer.from('zip bytes') },
    ]);
    await adminPage.fill('#upload-version', '');
    await adminPage.fill('#upload-remark', HOSTILE_TEXT);
    await adminPage.click('#upload-start');
    await adminPage.waitForFunction(() => document.querySelectorAll('#upload-list .upload-item.done, #upload-list .upload-item.failed').length === 2);
    assert.equal(await adminPage.locator('#upload-list .upload-item.done').count(), 2, await adminPage.textContent('#upload-list'));
    await adminPage.fill('#upload-remark', '');
    // Straight from the upload to its entry, shown and marked.
    await adminPage.locator('#upload-list .upload-item', { hasText: 'Portable.zip' }).getByRole('button', { name: '在目录中查看' }).click();
    const shown = adminPage.locator('#entries .entry.highlight');
    await shown.waitFor();
    assert.match(await shown.locator('.name').textContent(), /^Portable$/);
    assert.equal(await adminPage.getByRole('tab', { name: '软件目录' }).getAttribute('aria-selected'), 'true');
    await adminPage.waitForFunction(() => document.querySelectorAll('#entries .entry').length === 3);
    assert.deepEqual(await entryNames(adminPage), ['KitbayDemo-Setup', 'Portable', 'tool.x64']);
    const remarks = await adminPage.locator('#entries .remark').allTextContents();
    assert.equal(remarks.filter((remark) => remark === HOSTILE_TEXT).length, 2, `remarks shown: ${remarks.join(', ')}`);
    assert.equal(await adminPage.evaluate(() => window.__kitbayInjected), undefined);
    assert.equal(await adminPage.locator('#entries script').count(), 0);
  });

  it('finds the upload by search across name, version and remark', async () => {
    const cases = [
      { name: 'by name, any letter case', query: 'kitbaydemo', expected: ['KitbayDemo-Setup'] },
      { name: 'by version', query: '2.4.1', expected: ['KitbayDemo-Setup'] },
      { name: 'by remark', query: '办公套件', expected: ['KitbayDemo-Setup'] },
      { name: 'two words must both match', query: 'kitbay 不存在', expected: [] },
      { name: 'empty shows all', query: '', expected: null },
    ];
    for (const row of cases) {
      await adminPage.fill('#search', row.query);
      const names = await entryNames(adminPage);
      if (row.expected === null) assert.equal(names.length, 3, row.name);
      else assert.deepEqual(names, row.expected, row.name);
    }
    await adminPage.fill('#search', '');
    await shot(adminPage, 'desktop-catalogue');
  });

  it('says what selecting an entry is for, where the selection is made', async () => {
    await adminPage.locator('#entries .entry').first().waitFor();
    assert.match(await adminPage.textContent('#pick-hint'), /刻录到光盘/);
    assert.ok(await adminPage.isVisible('#pick-hint'));
    assert.ok(await adminPage.getByRole('checkbox', { name: /刻录光盘/ }).first().isVisible(), 'each box names its purpose');
  });

  it('sorts by name, date and size', async () => {
    await adminPage.selectOption('#sort', 'size-desc');
    assert.equal((await entryNames(adminPage))[0], 'KitbayDemo-Setup');
    assert.match(await adminPage.locator('#entries .entry .size').first().textContent(), /^1\.5 MB/);
    await adminPage.selectOption('#sort', 'size-asc');
    assert.equal((await entryNames(adminPage)).at(-1), 'KitbayDemo-Setup');
    await adminPage.selectOption('#sort', 'name-asc');
  });

  it('says so when an entry\'s file is missing instead of starting a download, and marks the entry', async () => {
    const card = adminPage.locator('#entries .entry', { hasText: 'Portable' });
    rmSync(await card.getAttribute('data-path'));
    const downloadsLogged = () => JSON.parse(readFileSync(path.join(server.dataDir, 'operation_logs.json'), 'utf8'))
      .filter((entry) => entry.action === 'download').length;
    const loggedBefore = downloadsLogged();
    let started = 0;
    const count = () => { started += 1; };
    adminPage.on('download', count);
    try {
      await card.getByRole('link', { name: '下载' }).click();
      assert.match(await toastWith(adminPage, '文件不存在'), /Portable\.zip/);
      await card.getByText('文件缺失').waitFor();
    } finally {
      adminPage.off('download', count);
    }
    assert.equal(started, 0, 'no download started');
    assert.equal(downloadsLogged(), loggedBefore, 'asking wrote no log entry');
  });

  it('edits the entry\'s category and saves the catalogue, keeping members it does not know', async () => {
    // Members of another tool, in the document and in an entry.
    const file = path.join(server.dataDir, 'app_data.json');
    const doc = JSON.parse(readFileSync(file, 'utf8'));
    doc.owner = { note: 'kept' };
    doc.software[0].vendor = 'Kitbay Ltd';
    writeFileSync(file, JSON.stringify(doc, null, 2));

    await openView(adminPage, '分类管理');
    await adminPage.fill('#category-new-name', '办公软件');
    await adminPage.click('#category-add-form button[type=submit]');
    await toastWith(adminPage, '已添加分类');
    await shot(adminPage, 'desktop-categories');

    await openView(adminPage, '软件目录');
    const card = adminPage.locator('#entries .entry', { hasText: 'KitbayDemo-Setup' });
    await card.locator('details.menu summary').click();
    await card.getByRole('button', { name: '编辑', exact: true }).click();
    const dialog = adminPage.locator('dialog[open]');
    // 浏览… sits beside the path it fills in, not under it like another field.
    const pathBox = await dialog.getByRole('textbox', { name: '文件路径' }).boundingBox();
    const browseBox = await dialog.getByRole('button', { name: '浏览…' }).boundingBox();
    assert.ok(Math.abs(browseBox.y + browseBox.height / 2 - (pathBox.y + pathBox.height / 2)) < 4 && browseBox.x > pathBox.x + pathBox.width,
      `浏览… at ${JSON.stringify(browseBox)}, the path at ${JSON.stringify(pathBox)}`);
    // A focused field's ring (2 px out, 2 px wide) fits inside the scrolling body, which would clip it.
    const clipped = await dialog.evaluate((node) => {
      const body = node.querySelector('.dialog-body').getBoundingClientRect();
      return [...node.querySelectorAll('.dialog-body input, .dialog-body select, .dialog-body textarea')]
        .map((field) => field.getBoundingClientRect())
        .filter((box) => box.left - 4 < body.left || box.right + 4 > body.right).length;
    });
    assert.equal(clipped, 0, 'fields whose focus ring the dialog clips');
    await dialog.locator('select').selectOption({ label: '办公软件' });
    await dialog.getByRole('button', { name: '保存' }).click();
    await toastWith(adminPage, '目录已保存');

    const saved = JSON.parse(readFileSync(file, 'utf8'));
    const category = saved.categories.find((c) => c.name === '办公软件');
    const entry = saved.software.find((e) => e.name === 'KitbayDemo-Setup');
    assert.ok(category && category.id, 'the new category is in the document');
    assert.equal(entry.categoryId, category.id);
    assert.equal(entry.vendor, 'Kitbay Ltd');
    assert.deepEqual(saved.owner, { note: 'kept' });
    await adminPage.getByRole('button', { name: /^办公软件/ }).click();
    assert.deepEqual(await entryNames(adminPage), ['KitbayDemo-Setup']);
    await adminPage.getByRole('button', { name: /^全部/ }).click();
  });

  let viewer, viewerPage;
  it('lets a viewer on another machine log in and download the file\'s bytes', async () => {
    await openView(adminPage, '用户');
    const form = adminPage.locator('#user-add-form');
    await form.locator('[name=username]').fill(VIEWER.username);
    await form.locator('[name=password]').fill(VIEWER.password);
    await form.locator('[name=remark]').fill('财务部');
    await form.locator('button[type=submit]').click();
    await toastWith(adminPage, '用户添加成功');
    await adminPage.locator('#user-rows tr', { hasText: VIEWER.username }).waitFor();
    await shot(adminPage, 'desktop-accounts');
    // The server refuses to delete the account admin, here also the administrator's own.
    const deleteButtonsOf = (username) => adminPage.locator('#user-rows tr')
      .filter({ has: adminPage.locator('td:first-child', { hasText: new RegExp(`^${username}$`) }) })
      .getByRole('button', { name: '删除' });
    assert.equal(await deleteButtonsOf('admin').count(), 0, 'no 删除 on the account admin');
    assert.equal(await deleteButtonsOf(VIEWER.username).count(), 1, '删除 on another account');

    viewer = await newContext(browser, relay.url);
    await viewer.grantPermissions(['clipboard-read', 'clipboard-write']);
    viewerPage = await viewer.newPage();
    await logInAndWait(viewerPage, VIEWER.username, VIEWER.password);
    assert.deepEqual(await viewerPage.getByRole('tab').allTextContents(), ['软件目录'], 'a viewer sees the catalogue only');
    const card = viewerPage.locator('#entries .entry', { hasText: 'KitbayDemo-Setup' });
    await card.waitFor();
    assert.equal(await card.locator('details.menu').count(), 0, 'a viewer gets no editing menu');
    const [download] = await Promise.all([viewerPage.waitForEvent('download'), card.getByRole('link', { name: '下载' }).click()]);
    assert.equal(download.suggestedFilename(), 'KitbayDemo-Setup.exe');
    assert.ok(readFileSync(await download.path()).equals(installer.buffer), 'the downloaded bytes are the uploaded ones');

    // The link handed on names the server by its LAN address, not the viewer's loopback.
    await card.getByRole('button', { name: '复制链接' }).click();
    await toastWith(viewerPage, '已复制下载链接');
    const link = await viewerPage.evaluate(() => navigator.clipboard.readText());
    const lan = (await viewerPage.request.get('/api/info').then((r) => r.json())).ip;
    assert.equal(link, `http://${lan}:5823${await card.getByRole('link', { name: '下载' }).getAttribute('href')}`);
  });

  it('kicks the viewer, whose page then says the session ended, keeping what was typed', async () => {
    await viewerPage.fill('#search', 'Kitbay');
    const kickViewer = async (shotName) => {
      await openView(adminPage, '在线用户');
      const row = adminPage.locator('#online-rows tr', { hasText: REMOTE_ADDRESS });
      await row.waitFor();
      assert.match(await row.textContent(), new RegExp(VIEWER.username));
      if (shotName) await shot(adminPage, shotName);
      await row.getByRole('button', { name: '踢出' }).click();
      await confirmDialog(adminPage, '踢出');
      assert.match(await toastWith(adminPage, '已踢掉'), /已踢掉 1 个会话/);
      await adminPage.locator('#online-rows tr', { hasText: REMOTE_ADDRESS }).waitFor({ state: 'detached' });
    };
    await kickViewer('desktop-online');

    // The page learns of it when the tab comes back into view.
    await viewerPage.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
    await viewerPage.locator('#login-view').waitFor({ state: 'visible' });
    assert.equal(await viewerPage.textContent('#login-message'), '会话已结束，请重新登录');
    assert.equal(await viewerPage.inputValue('#search'), 'Kitbay');
    await logIn(viewerPage, VIEWER.username, VIEWER.password);
    await viewerPage.locator('#login-view').waitFor({ state: 'hidden' });
    assert.equal(await viewerPage.inputValue('#search'), 'Kitbay');

    // Kicked again: 下载 says so instead of a download that silently fails.
    await kickViewer();
    let started = 0;
    viewerPage.on('download', () => { started += 1; });
    await viewerPage.locator('#entries .entry', { hasText: 'KitbayDemo-Setup' }).getByRole('link', { name: '下载' }).click();
    await viewerPage.locator('#login-view').waitFor({ state: 'visible' });
    assert.equal(await viewerPage.textContent('#login-message'), '会话已结束，请重新登录');
    assert.equal(started, 0, 'no download started');
    await viewer.close();
  });

  it('hides the server-desktop controls from an administrator on another machine', async () => {
    const remote = await newContext(browser, relay.url);
    const page = await remote.newPage();
    await logInAndWait(page, 'admin', ADMIN_PASSWORD);
    const card = page.locator('#entries .entry').first();
    await card.locator('details.menu summary').click();
    const items = await card.locator('details.menu button').allTextContents();
    assert.deepEqual(items, ['编辑', '下载记录', '从目录移除', '删除文件']);
    // Its ticks make a zip to download, never a disc.
    await page.locator('#entries input.pick').first().check();
    assert.equal(await page.locator('#download-selection').isVisible(), true);
    assert.equal(await page.locator('#burn-selection').isVisible(), false, 'no burn selection');
    await openView(page, '服务器');
    assert.equal(await page.locator('#view-server [data-local]').isVisible(), false);
    assert.equal(await page.locator('#scan-browse').isVisible(), false);
    await remote.close();

    // The same account at the server itself has them.
    await openView(adminPage, '服务器');
    assert.equal(await adminPage.locator('#view-server [data-local]').isVisible(), true);
  });

  it('shows the answers of the server-desktop controls to the administrator at the server', async () => {
    await openView(adminPage, '服务器');
    await adminPage.click('#detect-drives');
    await adminPage.locator('#drive-list', { hasText: /光驱|盘/ }).waitFor();
    const drives = await adminPage.request.post('/api/detect_optical_drives', { data: {} }).then((r) => r.json());
    if (drives.drives.length === 0) assert.equal(await adminPage.textContent('#drive-list'), '未检测到光驱');
    await adminPage.selectOption('#launch-app-name', 'wechat');
    await adminPage.click('#launch-app');
    const expected = await adminPage.request.post('/api/launch_app', { data: { app_name: 'wechat', custom_path: '' } }).then((r) => r.json());
    await toastWith(adminPage, expected.message);
  });

  it('changing one\'s own password shows the server\'s refusal and keeps the dialog', async () => {
    await adminPage.click('#change-password-button');
    const dialog = adminPage.locator('dialog[open]');
    const fields = dialog.locator('input[type=password]');
    await fields.nth(0).fill('not-my-password');
    await fields.nth(1).fill('new-pass-1');
    await fields.nth(2).fill('new-pass-2');
    await dialog.getByRole('button', { name: '修改' }).click();
    assert.equal(await dialog.locator('.form-message').textContent(), '两次输入的新密码不一致');
    await fields.nth(2).fill('new-pass-1');
    await dialog.getByRole('button', { name: '修改' }).click();
    await adminPage.waitForFunction(() => !['', '两次输入的新密码不一致'].includes(document.querySelector('dialog[open] .form-message').textContent));
    const refusal = await dialog.locator('.form-message').textContent();
    assert.equal(await dialog.isVisible(), true, `refused with: ${refusal}`);
    await dialog.getByRole('button', { name: '取消' }).click();
    await dialog.waitFor({ state: 'detached' });
  });

  it('pages through the operation log', async () => {
    // A few more entries, so that pages of ten hold more than one page.
    for (let i = 0; i < 6; i++) {
      const res = await adminPage.request.post('/api/user/add', { data: { username: 'temp' + i, password: 'x' } });
      assert.equal(res.status(), 200);
    }
    await openView(adminPage, '操作日志');
    await adminPage.selectOption('#log-page-size', '10');
    await adminPage.waitForFunction(() => document.querySelectorAll('#log-rows tr').length === 10);
    const label = await adminPage.textContent('#log-page-label');
    const [, pages] = label.match(/^第 1 \/ (\d+) 页$/) || [];
    assert.ok(Number(pages) >= 2, `page label: ${label}`);
    const firstPage = await adminPage.locator('#log-rows').textContent();
    assert.match(firstPage, /添加用户: temp5 \(viewer\)/, 'newest first');
    await shot(adminPage, 'desktop-log');
    await adminPage.click('#log-next');
    await adminPage.waitForFunction(() => /^第 2 /.test(document.querySelector('#log-page-label').textContent));
    const secondPage = await adminPage.locator('#log-rows').textContent();
    assert.notEqual(secondPage, firstPage);
    await adminPage.click('#log-first');
    await adminPage.waitForFunction(() => /^第 1 /.test(document.querySelector('#log-page-label').textContent));
    await adminPage.click('#log-last');
    await adminPage.waitForFunction((n) => document.querySelector('#log-page-label').textContent === `第 ${n} / ${n} 页`, pages);
    assert.match(await adminPage.locator('#log-rows').textContent(), /登录失败/, 'the oldest entry, the wrong password, is on the last page');
    assert.equal(await adminPage.isDisabled('#log-next'), true);
  });

  // A file of its own for the counts, the order by downloads and the history.
  const COUNTED = { name: 'Counted-Setup.exe', mimeType: 'application/octet-stream', buffer: Buffer.from('counted installer bytes') };
  const cardOf = (page, name) => page.locator('#entries .entry').filter({ has: page.locator('.name', { hasText: new RegExp(`^${name}$`) }) });

  it('counts a viewer\'s downloads on the card without a reload, naming the last downloader to administrators only', async () => {
    const uploaded = await adminPage.request.post('/api/upload_installer', { multipart: { file: COUNTED, categoryId: '', name: '', version: '', remark: '' } });
    assert.equal((await uploaded.json()).success, true);
    const context = await newContext(browser, server.url);
    try {
      const page = await context.newPage();
      await logInAndWait(page, VIEWER.username, VIEWER.password);
      const card = cardOf(page, 'Counted-Setup');
      await card.waitFor();
      assert.doesNotMatch(await card.textContent(), /下载 \d+ 次/, 'never downloaded: no count');
      for (let i = 0; i < 2; i++) await Promise.all([page.waitForEvent('download'), card.getByRole('link', { name: '下载' }).click()]);
      await card.getByText('下载 2 次', { exact: true }).waitFor();
      assert.doesNotMatch(await card.textContent(), /最近/, 'a viewer is not told who downloaded last');
    } finally {
      await context.close();
    }
    await openView(adminPage, '软件目录');
    await adminPage.click('#reload-catalogue');
    const card = cardOf(adminPage, 'Counted-Setup');
    await card.getByText('下载 2 次', { exact: true }).waitFor();
    assert.match(await card.locator('.last-download').textContent(), /^最近：li \d{4}-\d{2}-\d{2} \d{2}:\d{2}$/);
  });

  it('sorts by downloads, entries never downloaded counting 0 and staying in name order', async () => {
    // KitbayDemo-Setup was downloaded once by the viewer before, Counted-Setup twice.
    await adminPage.selectOption('#sort', 'name-asc');
    const never = (await entryNames(adminPage)).filter((name) => name !== 'Counted-Setup' && name !== 'KitbayDemo-Setup');
    assert.ok(never.length >= 2, `entries never downloaded: ${never}`);
    const cases = [
      { name: '下载最多', sort: 'downloads-desc', expected: ['Counted-Setup', 'KitbayDemo-Setup', ...never] },
      { name: '下载最少', sort: 'downloads-asc', expected: [...never, 'KitbayDemo-Setup', 'Counted-Setup'] },
    ];
    for (const row of cases) {
      await adminPage.selectOption('#sort', { label: row.name });
      assert.deepEqual(await entryNames(adminPage), row.expected, row.name);
    }
    await adminPage.selectOption('#sort', 'name-asc');
  });

  it('lists a file\'s downloads for administrators, newest first, a page at a time, and says when there are none', async () => {
    await openView(adminPage, '软件目录');
    await adminPage.click('#reload-catalogue');
    // After the viewer's two, the administrator's: more than a page of them.
    const href = await cardOf(adminPage, 'Counted-Setup').getByRole('link', { name: '下载' }).getAttribute('href');
    for (let i = 0; i < 21; i++) assert.equal((await adminPage.request.get(href)).status(), 200);
    const historyOf = async (name) => {
      const card = cardOf(adminPage, name);
      await card.locator('details.menu summary').click();
      await card.getByRole('button', { name: '下载记录' }).click();
      const dialog = adminPage.locator('dialog[open]');
      await dialog.locator('tbody tr').or(dialog.getByText('暂无下载记录')).first().waitFor();
      return dialog;
    };
    const rowsOf = (dialog) => dialog.locator('tbody tr').evaluateAll((rows) => rows.map((row) => [...row.cells].map((cell) => cell.textContent)));
    const dialog = await historyOf('Counted-Setup');
    assert.equal(await dialog.locator('.state-line').textContent(), '共 23 次下载');
    assert.equal(await dialog.getByText(/^第 \d+ \/ \d+ 页$/).textContent(), '第 1 / 2 页');
    const first = await rowsOf(dialog);
    assert.equal(first.length, 20);
    assert.ok(first.every(([, user]) => user === 'admin'), 'the newest, the administrator\'s, first');
    await dialog.getByRole('button', { name: '下一页' }).click();
    await dialog.getByText('第 2 / 2 页').waitFor();
    const second = await rowsOf(dialog);
    assert.deepEqual(second.map(([, user, ip]) => [user, ip]), [['admin', '127.0.0.1'], [VIEWER.username, '127.0.0.1'], [VIEWER.username, '127.0.0.1']]);
    const times = [...first, ...second].map(([time]) => time);
    assert.ok(times.every((time) => /^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$/.test(time)), `times: ${times}`);
    assert.deepEqual(times, [...times].sort().reverse(), 'newest first');
    await dialog.getByRole('button', { name: '关闭' }).click();
    await dialog.waitFor({ state: 'detached' });

    const none = await historyOf('tool.x64');
    await none.getByText('暂无下载记录').waitFor();
    assert.equal(await none.locator('table').isVisible(), false);
    assert.equal(await none.getByRole('button', { name: '下一页' }).isVisible(), false, 'no paging for nothing');
    await none.getByRole('button', { name: '关闭' }).click();
    await none.waitFor({ state: 'detached' });
  });

  it('searches the whole archive of the log by date, user, operation and text, newest first, a page at a time', async () => {
    // A month gone by, in the archive's own lines: more than a page of it, two entries a day.
    const old = Array.from({ length: 60 }, (_, i) => ({
      time: `2025-06-${String(1 + Math.floor(i / 2)).padStart(2, '0')} 09:00:${String(i).padStart(2, '0')}`,
      username: i % 2 ? 'zhao' : 'qian', ip: `10.0.0.${i + 1}`, action: i % 3 ? 'download' : 'login', detail: i % 3 ? `Old-Tool-${i}.exe` : '登录成功',
    }));
    writeFileSync(path.join(server.dataDir, 'logs', 'operations-2025-06.jsonl'), old.map((entry) => JSON.stringify(entry)).join('\n') + '\n');
    // An entry taken out of the recent log by hand stays in the archive.
    const logFile = path.join(server.dataDir, 'operation_logs.json');
    const recent = JSON.parse(readFileSync(logFile, 'utf8'));
    assert.equal(recent.filter((entry) => entry.action === 'login_failed').length, 1);
    writeFileSync(logFile, JSON.stringify(recent.filter((entry) => entry.action !== 'login_failed'), null, 2));

    await openView(adminPage, '操作日志');
    await adminPage.getByRole('button', { name: '最近', exact: true }).click();
    await adminPage.selectOption('#log-page-size', '100');
    await adminPage.waitForFunction(() => /^共 \d+ 条记录$/.test(document.querySelector('#log-state').textContent) && document.querySelector('#log-rows tr'));
    assert.doesNotMatch(await adminPage.locator('#log-rows').textContent(), /登录失败/, 'gone from the recent log');
    await adminPage.selectOption('#log-page-size', '50');

    await adminPage.getByRole('button', { name: '全部归档' }).click();
    const form = adminPage.getByRole('form', { name: '归档查询条件' });
    await form.waitFor();
    // The list the switch asked for is in; from here on only the queries below load it.
    await adminPage.locator('#log-state', { hasText: /^归档中/ }).waitFor();
    const ask = async (conditions) => {
      await adminPage.fill('#archive-from', conditions.from || '');
      await adminPage.fill('#archive-to', conditions.to || '');
      await form.getByRole('textbox', { name: '用户' }).fill(conditions.username || '');
      await form.getByRole('combobox', { name: '操作' }).selectOption({ label: conditions.action || '全部操作' });
      await form.getByRole('searchbox', { name: '搜索' }).fill(conditions.q || '');
      await adminPage.evaluate(() => { document.querySelector('#log-state').textContent = ''; document.querySelector('#log-rows').replaceChildren(); });
      await form.getByRole('button', { name: '查询' }).click();
      await adminPage.waitForFunction(() => document.querySelector('#log-state').textContent !== '');
      const rows = await adminPage.locator('#log-rows tr').evaluateAll((all) => all.map((row) => [...row.cells].map((cell) => cell.textContent)));
      return { state: await adminPage.textContent('#log-state'), rows };
    };
    const oldRows = (keep) => old.filter(keep).reverse().map((e) => [e.time, e.username, e.ip, e.action === 'login' ? '登录' : '下载', e.detail]);
    const cases = [
      { name: 'a day range', conditions: { from: '2025-06-10', to: '2025-06-12' }, expected: oldRows((e) => e.time >= '2025-06-10' && e.time < '2025-06-13') },
      { name: 'a user', conditions: { username: 'zhao', to: '2025-12-31' }, expected: oldRows((e) => e.username === 'zhao') },
      { name: 'an operation, with a user and a day', conditions: { action: '登录', username: 'qian', from: '2025-06-04', to: '2025-06-04' },
        expected: oldRows((e) => e.action === 'login' && e.username === 'qian' && e.time.startsWith('2025-06-04')) },
      { name: 'text in any member, any letter case', conditions: { q: 'OLD-tool-5' }, expected: oldRows((e) => e.detail.startsWith('Old-Tool-5')) },
      { name: 'the entry the recent log lost', conditions: { action: '登录失败' }, expected: null, user: 'admin' },
    ];
    for (const row of cases) {
      const { state, rows } = await ask(row.conditions);
      if (row.expected) {
        assert.ok(row.expected.length > 0, row.name);
        assert.equal(state, `归档中共 ${row.expected.length} 条记录`, row.name);
        assert.deepEqual(rows, row.expected, row.name);
      } else {
        assert.equal(state, '归档中共 1 条记录', row.name);
        assert.deepEqual(rows.map(([, user, , action]) => [user, action]), [[row.user, '登录失败']], row.name);
      }
    }

    // Everything: today's entries before the old month's, 50 a page, the oldest on the last page.
    const all = await ask({});
    const total = Number(all.state.match(/^归档中共 (\d+) 条记录$/)[1]);
    assert.ok(total > old.length + 20, `total ${total}`);
    assert.equal(all.rows.length, 50);
    const times = all.rows.map(([time]) => time);
    assert.deepEqual(times, [...times].sort().reverse(), 'newest first');
    assert.ok(times[0] > '2026', `newest: ${times[0]}`);
    const pages = Math.ceil(total / 50);
    assert.equal(await adminPage.textContent('#log-page-label'), `第 1 / ${pages} 页`);
    await adminPage.click('#log-last');
    await adminPage.waitForFunction((n) => document.querySelector('#log-page-label').textContent === `第 ${n} / ${n} 页`, pages);
    assert.equal(await adminPage.locator('#log-rows tr').last().locator('td').first().textContent(), old[0].time);
    await shot(adminPage, 'desktop-log-archive');
  });

  it('exports the archive\'s selection as CSV and shows the refusal of a bad date', async () => {
    await adminPage.getByRole('button', { name: '清除条件' }).click();
    await adminPage.fill('#archive-from', '2025-06-01');
    await adminPage.fill('#archive-to', '2025-06-30');
    await adminPage.getByRole('textbox', { name: '用户' }).fill('zhao');
    const [download] = await Promise.all([adminPage.waitForEvent('download'), adminPage.getByRole('button', { name: '导出 CSV' }).click()]);
    assert.equal(download.suggestedFilename(), '操作日志.csv');
    const bytes = readFileSync(await download.path());
    assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf], 'UTF-8 byte-order mark');
    const lines = bytes.subarray(3).toString('utf8').split(/\r?\n/).filter(Boolean);
    assert.equal(lines[0], '"时间","用户","地址","操作","详情"');
    assert.equal(lines.length, 1 + 30, 'a header and zhao\'s 30 entries');
    assert.equal(lines[1], '"2025-06-30 09:00:59","zhao","10.0.0.60","下载","Old-Tool-59.exe"');
    assert.equal(await adminPage.textContent('#log-state'), '归档中共 30 条记录', 'the list shows what was exported');

    const cases = [
      { name: 'a year the field takes but the server does not', from: '20261-01-01', to: '', message: 'from 必须是日期（YYYY-MM-DD）' },
      { name: 'days crossed', from: '2025-06-12', to: '2025-06-10', message: '开始日期不能晚于结束日期' },
    ];
    for (const row of cases) {
      await adminPage.fill('#archive-from', row.from);
      await adminPage.fill('#archive-to', row.to);
      let started = 0;
      const count = () => { started += 1; };
      adminPage.on('download', count);
      try {
        await adminPage.getByRole('button', { name: '查询' }).click();
        await adminPage.locator('#log-state.error', { hasText: row.message }).waitFor();
        await adminPage.getByRole('button', { name: '导出 CSV' }).click();
        await adminPage.locator('#log-state.error', { hasText: row.message }).waitFor();
        await adminPage.waitForFunction(() => !document.querySelector('#archive-export').disabled);
      } finally {
        adminPage.off('download', count);
      }
      assert.equal(started, 0, `${row.name}: nothing downloaded`);
      assert.equal(await adminPage.locator('#log-rows tr').count(), 0, `${row.name}: no rows of another selection`);
    }
    await adminPage.getByRole('button', { name: '清除条件' }).click();
    await adminPage.getByRole('button', { name: '最近', exact: true }).click();
  });

  it('names a month of the archive that could not be read, and lists the others', async () => {
    // A folder where a month file belongs: the server skips it and names it.
    const month = path.join(server.dataDir, 'logs', 'operations-2024-01.jsonl');
    mkdirSync(month);
    try {
      await adminPage.getByRole('button', { name: '全部归档' }).click();
      await adminPage.getByRole('form', { name: '归档查询条件' }).waitFor();
      await adminPage.getByRole('button', { name: '清除条件' }).click();
      await adminPage.getByRole('button', { name: '查询' }).click();
      await adminPage.locator('#log-state', { hasText: '（无法读取的月份：2024-01）' }).waitFor();
      assert.match(await adminPage.textContent('#log-state'), /^归档中共 [\d,]+ 条记录（无法读取的月份：2024-01）$/);
      assert.ok(await adminPage.locator('#log-rows tr').count() > 0, 'the months that could be read are listed');
    } finally {
      rmSync(month, { recursive: true, force: true });
    }
    await adminPage.getByRole('button', { name: '最近', exact: true }).click();
  });

  it('scans a server folder and adds the picked results to the catalogue', async () => {
    const folder = path.join(server.folder, 'installers');
    mkdirSync(path.join(folder, 'nested'), { recursive: true });
    writeFileSync(path.join(folder, 'Scanned-One.exe'), 'one');
    writeFileSync(path.join(folder, 'nested', 'Scanned-Two.MSI'), 'two two');
    writeFileSync(path.join(folder, 'readme.txt'), 'not an installer');
    writeFileSync(path.join(folder, HOSTILE_FILE), 'hostile');
    await openView(adminPage, '扫描文件夹');
    await adminPage.fill('#scan-folder', folder);
    await adminPage.click('#scan-start');
    await adminPage.locator('#scan-table tbody tr').nth(2).waitFor();
    assert.equal(await adminPage.textContent('#scan-state'), '找到 3 个安装包');
    await adminPage.locator('#scan-table tbody tr', { hasText: 'Scanned-Two.MSI' }).locator('input').uncheck();
    await adminPage.selectOption('#scan-category', { label: '办公软件' });
    await adminPage.click('#scan-add');
    await toastWith(adminPage, '已加入 2 个软件');
    assert.equal(await adminPage.locator('#scan-table tbody tr', { hasText: 'Scanned-One.exe' }).locator('.badge').textContent(), '已在目录');
    const doc = JSON.parse(readFileSync(path.join(server.dataDir, 'app_data.json'), 'utf8'));
    const added = doc.software.filter((e) => e.name.startsWith('Scanned'));
    assert.deepEqual(added.map((e) => [e.name, e.fileSize, e.fileType, e.categoryId]),
      [['Scanned-One', 3, 'exe', doc.categories.find((c) => c.name === '办公软件').id]]);
    assert.ok(doc.software.some((e) => e.filePath.endsWith(HOSTILE_FILE)), 'the hostile file was added too');

    // The file name with markup in it is text in the catalogue, and nothing ran.
    await openView(adminPage, '软件目录');
    assert.ok((await entryNames(adminPage)).includes(HOSTILE_FILE.replace(/\.exe$/, '')));
    assert.equal(await adminPage.evaluate(() => window.__kitbayInjected), undefined);
    assert.equal(await adminPage.locator('#entries script').count(), 0);
  });

  it('refreshes the recorded sizes after a file changed on disk', async () => {
    appendFileSync(path.join(server.folder, 'installers', 'Scanned-One.exe'), 'x'.repeat(2048));
    await openView(adminPage, '服务器');
    await adminPage.click('#refresh-sizes');
    assert.match(await toastWith(adminPage, '已刷新'), /已刷新 1 个文件大小/);
    await openView(adminPage, '软件目录');
    const card = adminPage.locator('#entries .entry', { hasText: 'Scanned-One' });
    assert.match(await card.locator('.size').textContent(), /^2\.0 KB/);
  });

  it('shows sizes in the operation log\'s form: 4,500,000 bytes are 4.3 MB on the card as in the log', async () => {
    await openView(adminPage, '上传');
    await adminPage.click('#upload-clear');
    const bytes = Buffer.alloc(4500000, 7);
    await adminPage.setInputFiles('#upload-input', [{ name: 'Sized-Setup.exe', mimeType: 'application/octet-stream', buffer: bytes }]);
    await adminPage.fill('#upload-version', '');
    await adminPage.fill('#upload-remark', '');
    await adminPage.click('#upload-start');
    await adminPage.locator('#upload-list .upload-item.done').waitFor();
    assert.match(await adminPage.textContent('#upload-list .upload-status'), / · 4\.3 MB · 用时 /);
    const logged = JSON.parse(readFileSync(path.join(server.dataDir, 'operation_logs.json'), 'utf8'))
      .filter((entry) => entry.action === 'upload' && entry.detail.includes('Sized-Setup'));
    assert.equal(logged.length, 1);
    assert.match(logged[0].detail, /\(4\.3MB\)/);
    await openView(adminPage, '软件目录');
    const card = adminPage.locator('#entries .entry', { hasText: 'Sized-Setup' });
    assert.equal(await card.locator('.size').evaluate((node) => node.firstChild.textContent), '4.3 MB');
    assert.equal(await card.locator('.size small').textContent(), '4,500,000 字节');
  });

  it('exports the catalogue as a download and imports it back, replacing the document', async () => {
    await openView(adminPage, '服务器');
    const [download] = await Promise.all([adminPage.waitForEvent('download'), adminPage.click('#export-catalogue')]);
    assert.match(download.suggestedFilename(), /^kitbay-catalogue-\d{4}-\d{2}-\d{2}\.json$/);
    const exported = JSON.parse(readFileSync(await download.path(), 'utf8'));
    const file = path.join(server.dataDir, 'app_data.json');
    assert.deepEqual(exported, JSON.parse(readFileSync(file, 'utf8')));

    exported.software = exported.software.filter((e) => e.name !== 'Scanned-One');
    exported.imported = true;
    await adminPage.setInputFiles('#import-input', { name: 'catalogue.json', mimeType: 'application/json', buffer: Buffer.from(JSON.stringify(exported)) });
    await confirmDialog(adminPage, '替换');
    await toastWith(adminPage, '目录已导入');
    assert.deepEqual(JSON.parse(readFileSync(file, 'utf8')), exported);
  });

  it('deletes an entry\'s file from the server\'s disk and the entry from the catalogue', async () => {
    await openView(adminPage, '软件目录');
    const card = adminPage.locator('#entries .entry', { hasText: 'tool.x64' });
    const filePath = await card.getAttribute('data-path');
    assert.ok(existsSync(filePath), `the uploaded file is at ${filePath}`);
    await card.locator('details.menu summary').click();
    await card.getByRole('button', { name: '删除文件' }).click();
    await confirmDialog(adminPage, '删除');
    await toastWith(adminPage, '文件已删除');
    await card.waitFor({ state: 'detached' });
    assert.equal(existsSync(filePath), false);
    const doc = JSON.parse(readFileSync(path.join(server.dataDir, 'app_data.json'), 'utf8'));
    assert.equal(doc.software.some((e) => e.filePath === filePath), false);
  });

  // What the server reads in a program: the fixture built by the mingw tools, with a
  // version resource (Chinese table first, the publisher from the English one) and an icon.
  const SAMPLE_FACTS = { 产品名称: '示例软件 𠀀', 产品版本: '1.2', 发布者: 'Sample Works', 文件说明: '中文说明', 文件版本: '1.2.3.4' };
  const sampleProgram = () => peFixture('chinese_first.exe');
  const cardAt = (page, fileName) => page.locator(`#entries .entry[data-path$="/${fileName}"]`);
  // A definition list as {term: value}; a digest's value without its copy button.
  const factPairs = (list) => list.evaluate((dl) => Object.fromEntries([...dl.querySelectorAll('dt')].map((dt) => {
    const dd = dt.nextElementSibling;
    return [dt.textContent, (dd.querySelector('.sha') || dd).textContent];
  })));
  async function openFileFacts(page, fileName = 'Sample-A.exe') {
    await cardAt(page, fileName).getByRole('button', { name: '文件信息' }).click();
    const dialog = page.locator('dialog[open]');
    await dialog.locator('.sha').waitFor();
    return async () => {
      await dialog.getByRole('button', { name: '关闭' }).click();
      await dialog.waitFor({ state: 'detached' });
    };
  }

  it('shows what the server read in an uploaded program, and which of the entry\'s name and version came from it', async () => {
    const bytes = readFileSync(sampleProgram());
    const digest = createHash('sha256').update(bytes).digest('hex');
    const cases = [
      { name: 'both typed in', file: 'Sample-C.exe', typed: { name: '自己起的名字', version: '3.1' }, note: null, entry: ['自己起的名字', '3.1'] },
      { name: 'version typed in', file: 'Sample-B.exe', typed: { name: '', version: '3.0' },
        note: '条目的名称“示例软件 𠀀”取自文件信息（上传时未填写）', entry: ['示例软件 𠀀', '3.0'] },
      { name: 'name and version left empty', file: 'Sample-A.exe', typed: { name: '', version: '' },
        note: '条目的名称“示例软件 𠀀”和版本“1.2”取自文件信息（上传时未填写）', entry: ['示例软件 𠀀', '1.2'] },
    ];
    await openView(adminPage, '上传');
    for (const row of cases) {
      await adminPage.click('#upload-clear');
      await adminPage.setInputFiles('#upload-input', [{ name: row.file, mimeType: 'application/octet-stream', buffer: bytes }]);
      await adminPage.fill('#upload-name', row.typed.name);
      await adminPage.fill('#upload-version', row.typed.version);
      await adminPage.fill('#upload-remark', '');
      await adminPage.click('#upload-start');
      const item = adminPage.locator('#upload-list .upload-item.done');
      await item.waitFor();
      const note = item.locator('.taken-from-file');
      if (row.note) assert.equal(await note.textContent(), row.note, row.name);
      else assert.equal(await note.count(), 0, `${row.name}: nothing taken from the file`);
      assert.deepEqual(await factPairs(item.locator('dl')), { ...SAMPLE_FACTS, 签名: '未签名', 'SHA-256': digest }, row.name);
      const doc = JSON.parse(readFileSync(path.join(server.dataDir, 'app_data.json'), 'utf8'));
      const entry = doc.software.find((e) => e.filePath.endsWith('/' + row.file));
      assert.deepEqual([entry.name, entry.version], row.entry, row.name);
    }
    // The last upload's facts, in sight.
    await adminPage.evaluate(() => document.querySelector('#toasts').replaceChildren());
    await checkEveryLook(adminPage, 'upload-facts', adminPage.locator('#upload-list .upload-item'));
  });

  it('shows a program\'s icon and publisher on its card, and its file information with a SHA-256 to copy', async () => {
    await openView(adminPage, '软件目录');
    await adminPage.click('#reload-catalogue');
    const card = cardAt(adminPage, 'Sample-A.exe');
    await card.locator('.program-icon').waitFor();
    await adminPage.waitForFunction(() => {
      const img = document.querySelector('#entries .entry[data-path$="/Sample-A.exe"] .program-icon');
      return img && img.complete && img.naturalWidth > 0;
    });
    assert.equal(await card.locator('.program-icon').getAttribute('alt'), '', 'decorative beside the name');
    assert.equal(await card.locator('.publisher').textContent(), '发布者：Sample Works');
    assert.equal(await card.locator('.signature').count(), 0, 'an unsigned program says nothing of it on its card');
    assert.equal(await cardAt(adminPage, 'KitbayDemo-Setup.exe').locator('.program-icon').count(), 0, 'no icon asked for a file that says nothing of itself');

    await admin.grantPermissions(['clipboard-read', 'clipboard-write']);
    const close = await openFileFacts(adminPage);
    const dialog = adminPage.locator('dialog[open]');
    const digest = createHash('sha256').update(readFileSync(sampleProgram())).digest('hex');
    const pairs = await factPairs(dialog.locator('dl'));
    assert.deepEqual(pairs, { 大小: pairs.大小, ...SAMPLE_FACTS, 签名: '未签名', 'SHA-256': digest });
    assert.match(pairs.大小, /^15\.5 KB（15,872 字节）$/);
    assert.match(await dialog.locator('.check-hint').textContent(), /certutil -hashfile "Sample-A\.exe" SHA256/);
    await dialog.getByRole('button', { name: '复制 SHA-256' }).click();
    await toastWith(adminPage, '已复制 SHA-256');
    assert.equal(await adminPage.evaluate(() => navigator.clipboard.readText()), digest);
    assert.equal(await dialog.getByRole('button', { name: '复制 SHA-256' }).textContent(), '已复制');
    await close();

    // http on a LAN address is no secure context: no clipboard API, the selected text is copied.
    const plain = await newContext(browser, server.url);
    try {
      await plain.addInitScript(() => {
        Object.defineProperty(Navigator.prototype, 'clipboard', { get: () => undefined });
        document.addEventListener('copy', () => { window.__copied = String(window.getSelection()); });
      });
      const page = await plain.newPage();
      await logInAndWait(page, VIEWER.username, VIEWER.password);
      await openFileFacts(page);
      await page.locator('dialog[open]').getByRole('button', { name: '复制 SHA-256' }).click();
      await toastWith(page, '已复制 SHA-256');
      assert.equal(await page.evaluate(() => window.__copied), digest);
    } finally {
      await plain.close();
    }
  });

  it('asks for no icon for a program whose facts say it has none', async () => {
    const uploaded = await adminPage.request.post('/api/upload_installer', { multipart: {
      file: { name: 'No-Icon.exe', mimeType: 'application/octet-stream', buffer: readFileSync(peFixture('english_fallback.exe')) }, categoryId: '', name: '', version: '', remark: '' } });
    assert.equal((await uploaded.json()).success, true);
    const iconAnswers = [];
    const watch = (answer) => { if (answer.url().includes('/api/installer_icon')) iconAnswers.push(answer.status()); };
    adminPage.on('response', watch);
    try {
      await adminPage.click('#reload-catalogue');
      const card = cardAt(adminPage, 'No-Icon.exe');
      await card.locator('.publisher').waitFor();
      await adminPage.waitForFunction(() => !document.querySelector('#entries .entry[data-path$="/No-Icon.exe"] .program-icon'));
      assert.equal(await card.locator('.name').textContent(), 'Fallback Tool');
      // Drawn again, the card still asks for nothing.
      await adminPage.fill('#search', 'Fallback');
      await card.waitFor();
      assert.equal(await card.locator('.program-icon').count(), 0, 'no image for the icon it lacks');
      assert.deepEqual(iconAnswers, [], 'the facts say it has no icon: none is asked for');
      await adminPage.fill('#search', '');
      // Gone again, so that no later view asks for the icon it lacks.
      await card.locator('details.menu summary').click();
      await card.getByRole('button', { name: '删除文件' }).click();
      await confirmDialog(adminPage, '删除');
      await card.waitFor({ state: 'detached' });
    } finally {
      adminPage.off('response', watch);
    }
  });

  it('says who signed a signed program, as the server read it', async () => {
    const uploaded = await adminPage.request.post('/api/upload_installer', { multipart: {
      file: { name: 'Signed-Setup.exe', mimeType: 'application/octet-stream', buffer: readFileSync(peFixture('signed.exe')) }, categoryId: '', name: '已签名的程序', version: '', remark: '' } });
    assert.equal((await uploaded.json()).success, true);
    await openView(adminPage, '软件目录');
    await adminPage.click('#reload-catalogue');
    const card = cardAt(adminPage, 'Signed-Setup.exe');
    // Only Windows checks whether it trusts a signature: elsewhere the card names the signer alone.
    await card.locator('.signature', { hasText: /^已签名 · Kitbay 测试签名/ }).waitFor();
    const close = await openFileFacts(adminPage, 'Signed-Setup.exe');
    assert.equal((await factPairs(adminPage.locator('dialog[open] dl'))).签名, '已签名 · Kitbay 测试签名（未验证）');
    assert.equal(await card.locator('.signature').textContent(), '已签名 · Kitbay 测试签名');
    await close();
  });

  it('says whether a program is signed, by whom and whether Windows trusts the signature', async () => {
    const context = await newContext(browser, server.url);
    try {
      const page = await context.newPage();
      await logInAndWait(page, 'admin', ADMIN_PASSWORD);
      const card = cardAt(page, 'KitbayDemo-Setup.exe');
      const filePath = await card.getAttribute('data-path');
      const base = { size: installer.buffer.length, sha256: 'ab'.repeat(32) };
      let fact = base;
      await page.route(/\/api\/installer_facts/, (route) => route.fulfill({ json: { success: true, facts: { [filePath]: fact } } }));
      const signed = { ...base, has_signature: true, signer: 'Kitbay Ltd' };
      const cases = [
        { name: 'trusted', fact: { ...signed, signature_trust: 'trusted' }, card: '已签名 · Kitbay Ltd（受信任）', dialog: '已签名 · Kitbay Ltd（受信任）' },
        { name: 'not trusted', fact: { ...signed, signature_trust: 'untrusted' }, card: '已签名 · Kitbay Ltd（未受信任）', dialog: '已签名 · Kitbay Ltd（未受信任）' },
        { name: 'not checked (not on Windows)', fact: { ...signed, signature_trust: 'not_checked' }, card: '已签名 · Kitbay Ltd', dialog: '已签名 · Kitbay Ltd（未验证）' },
        { name: 'signed, signer not read', fact: { ...base, has_signature: true }, card: '已签名', dialog: '已签名' },
        { name: 'unsigned', fact: base, card: null, dialog: '未签名' },
      ];
      // The card's signature once the catalogue drawn anew says what is expected, or after 5 s.
      const signatureOnCard = () => page.evaluate((at) => {
        const shown = document.querySelector(`#entries .entry[data-path="${CSS.escape(at)}"] .signature`);
        return shown ? shown.textContent : null;
      }, filePath);
      for (const row of cases) {
        fact = row.fact;
        await page.click('#reload-catalogue');
        let shown = await signatureOnCard();
        for (let tries = 0; shown !== row.card && tries < 50; tries++) {
          await new Promise((resolve) => setTimeout(resolve, 100));
          shown = await signatureOnCard();
        }
        assert.equal(shown, row.card, row.name);
        const close = await openFileFacts(page, 'KitbayDemo-Setup.exe');
        assert.equal((await factPairs(page.locator('dialog[open] dl'))).签名, row.dialog, row.name);
        await close();
      }
    } finally {
      await context.close();
    }
  });

  it('asks again for facts the server was still computing, and fills the card in where it is', async () => {
    const context = await newContext(browser, server.url);
    try {
      const page = await context.newPage();
      let asked = 0;
      // The first answer lacks every fact, as right after the server started.
      await page.route(/\/api\/installer_facts/, (route) => (asked++ === 0 ? route.fulfill({ json: { success: true, facts: {} } }) : route.continue()));
      await logInAndWait(page, 'admin', ADMIN_PASSWORD);
      const card = cardAt(page, 'Sample-A.exe');
      await card.waitFor();
      assert.equal(await card.locator('.publisher').count(), 0, 'not known yet');
      await card.locator('.publisher').waitFor();
      assert.equal(await card.locator('.publisher').textContent(), '发布者：Sample Works');
      await card.locator('.program-icon').waitFor();
      assert.equal(asked, 2, 'asked once more');
    } finally {
      await context.close();
    }
  });

  it('shows what scanned programs say of themselves and names their entries by it', async () => {
    const folder = path.join(server.folder, 'scanned-programs');
    mkdirSync(folder, { recursive: true });
    copyFileSync(sampleProgram(), path.join(folder, 'Kitbay-Sample.exe'));
    writeFileSync(path.join(folder, 'Described.exe'), 'described');
    writeFileSync(path.join(folder, 'Plain-Tool.zip'), 'plain');
    // The server reads the real program; Described.exe is given, on the way, the facts of a
    // program that names no product but describes itself, which no fixture here is.
    let textSaid = null;
    await adminPage.route('**/api/scan_folder', async (route) => {
      const response = await route.fetch();
      const answer = await response.json();
      const described = answer.files.find((file) => file.name === 'Described.exe');
      textSaid = described.facts;
      described.facts = { description: '说明工具' };
      await route.fulfill({ response, json: answer });
    });
    try {
      await openView(adminPage, '扫描文件夹');
      await adminPage.fill('#scan-folder', folder);
      await adminPage.click('#scan-start');
      // The table still holds an earlier scan's rows until this answer replaces them all at once.
      await adminPage.locator('#scan-table tbody tr', { hasText: 'Described.exe' }).waitFor();
      assert.equal(textSaid, undefined, 'a file of text says nothing of itself');
      const products = await adminPage.locator('#scan-table tbody tr').evaluateAll((rows) => Object.fromEntries(rows.map((row) =>
        [row.cells[1].firstChild.textContent, row.querySelector('.scan-product')?.textContent ?? null])));
      assert.deepEqual(products, { 'Kitbay-Sample.exe': '示例软件 𠀀 · 1.2 · Sample Works', 'Described.exe': null, 'Plain-Tool.zip': null });
      await checkEveryLook(adminPage, 'scan-facts');
      await adminPage.click('#scan-add');
      await toastWith(adminPage, '已加入 3 个软件');
    } finally {
      await adminPage.unroute('**/api/scan_folder');
    }
    const doc = JSON.parse(readFileSync(path.join(server.dataDir, 'app_data.json'), 'utf8'));
    const added = doc.software.filter((e) => e.filePath.startsWith(folder + path.sep)).map((e) => [path.basename(e.filePath), e.name, e.version]);
    assert.deepEqual(added.sort(), [
      ['Described.exe', '说明工具', ''],
      ['Kitbay-Sample.exe', '示例软件 𠀀', '1.2'],
      ['Plain-Tool.zip', 'Plain-Tool', ''],
    ]);
  });

  it('shows the LAN address with a QR code that decodes to it', async () => {
    await openView(adminPage, '服务器');
    const url = await adminPage.textContent('#qr-url');
    assert.match(url, /^http:\/\/[\d.]+:5823$/);
    const image = path.join(artifacts, 'qr-code.png');
    await adminPage.locator('#qr-canvas').screenshot({ path: image });
    // zbarimg, an independent reader, must read back exactly the address.
    const decoded = execFileSync('zbarimg', ['-q', '--raw', image], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
    assert.equal(decoded.trim(), url);
    await shot(adminPage, 'desktop-server');
  });

  it('draws QR codes that an independent reader reads back, at every size an address may need', async () => {
    const cases = [
      { name: 'short address, one block', value: 'http://10.0.0.5:5823' },
      { name: 'longest IPv4 address', value: 'http://255.255.255.255:5823' },
      { name: 'host name with Chinese path', value: 'http://' + 'a'.repeat(60) + '.example:5823/路径' },
      { name: 'two block sizes interleaved', value: 'x'.repeat(150) },
      { name: 'version with its version bits and a 16-bit count', value: 'y'.repeat(200) },
    ];
    for (const row of cases) {
      await adminPage.evaluate((value) => {
        const canvas = document.createElement('canvas');
        canvas.id = 'qr-probe';
        document.body.append(canvas);
        drawQr(canvas, value);
      }, row.value);
      const image = path.join(artifacts, 'qr-probe.png');
      await adminPage.locator('#qr-probe').screenshot({ path: image });
      await adminPage.evaluate(() => document.querySelector('#qr-probe').remove());
      let decoded = '';
      try { decoded = execFileSync('zbarimg', ['-q', '--raw', image], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }); } catch { /* no symbol found */ }
      assert.equal(decoded.replace(/\n$/, ''), row.value, row.name);
    }
    assert.equal(await adminPage.evaluate(() => QR.encode('z'.repeat(300))), null, 'too long for the versions drawn: no symbol');
  });

  // The log's archive with its conditions and a list; back to the recent log when closed.
  async function openArchive(page) {
    await page.getByRole('button', { name: '全部归档' }).click();
    await page.locator('#log-state', { hasText: /^归档中共/ }).waitFor();
    return () => page.getByRole('button', { name: '最近', exact: true }).click();
  }
  // The download history of the entry downloaded most, read in full.
  async function openHistory(page) {
    const card = page.locator('#entries .entry', { hasText: 'Counted-Setup' });
    await card.locator('details.menu summary').click();
    await card.getByRole('button', { name: '下载记录' }).click();
    const dialog = page.locator('dialog[open]');
    await dialog.locator('tbody tr').first().waitFor();
    return async () => {
      await dialog.getByRole('button', { name: '关闭' }).click();
      await dialog.waitFor({ state: 'detached' });
    };
  }

  it('has no serious accessibility fault in its main views, in both colour schemes', async () => {
    const cases = [
      { name: 'login', scheme: 'light', view: null },
      { name: 'catalogue', scheme: 'light', view: '软件目录' },
      { name: 'accounts', scheme: 'light', view: '用户' },
      { name: 'log', scheme: 'light', view: '操作日志' },
      { name: 'server', scheme: 'light', view: '服务器' },
      { name: 'login, dark', scheme: 'dark', view: null },
      { name: 'catalogue, dark', scheme: 'dark', view: '软件目录' },
      { name: 'server, dark', scheme: 'dark', view: '服务器' },
      { name: 'log archive', scheme: 'light', view: '操作日志', open: openArchive },
      { name: 'log archive, dark', scheme: 'dark', view: '操作日志', open: openArchive },
      { name: 'download history', scheme: 'light', view: '软件目录', open: openHistory },
      { name: 'download history, dark', scheme: 'dark', view: '软件目录', open: openHistory },
      { name: 'file information', scheme: 'light', view: '软件目录', open: openFileFacts },
      { name: 'file information, dark', scheme: 'dark', view: '软件目录', open: openFileFacts },
    ];
    const context = await newContext(browser, server.url);
    const page = await context.newPage();
    const problems = [];
    page.on('console', (message) => { if (message.type() === 'error') problems.push(`console: ${message.text()}`); });
    page.on('response', (answer) => { if (answer.status() >= 400) problems.push(`${answer.status()} ${answer.url()}`); });
    try {
      for (const row of cases) {
        await page.emulateMedia({ colorScheme: row.scheme });
        if (row.view === null) {
          if (await page.isVisible('#app')) await page.click('#logout-button');
          await page.goto('/');
          await page.locator('#login-view').waitFor();
        } else {
          if (!(await page.isVisible('#app'))) await logInAndWait(page, 'admin', ADMIN_PASSWORD);
          await openView(page, row.view);
          await page.waitForFunction(() => !document.querySelector('.skeleton'));
        }
        const close = row.open ? await row.open(page) : null;
        const faults = await accessibilityFaults(page);
        if (close) await close();
        assert.deepEqual(faults, [], `${row.name}: ${faults.join('; ')}`);
      }
      // A new browser asks for the page's icon; the page carries its own.
      assert.deepEqual(problems, [], 'nothing failed to load');
    } finally {
      await context.close();
    }
  });

  it('lays out its forms without stray gaps at desktop width', async () => {
    await openView(adminPage, '上传');
    const tops = [];
    for (const id of ['#upload-category', '#upload-name', '#upload-version', '#upload-remark']) tops.push((await adminPage.locator(id).boundingBox()).y);
    assert.ok(Math.max(...tops) - Math.min(...tops) <= 1, `the upload fields start at ${tops.join(', ')}`);
    await openView(adminPage, '用户');
    await adminPage.locator('#user-rows tr').first().waitFor();
    assert.equal((await adminPage.locator('#users-state').boundingBox()).height, 0, 'an empty status line takes no room');
    await openView(adminPage, '软件目录');
    assert.equal(await adminPage.isVisible('.search kbd'), true, 'the "/" hint beside an empty search field');
    await adminPage.fill('#search', 'x');
    assert.equal(await adminPage.isVisible('.search kbd'), false, 'no "/" hint under the text and its clear button');
    await adminPage.fill('#search', '');
  });

  it('shows every view at desktop and phone width in both colour schemes (screenshots)', async () => {
    // Each view by its tab, and the log's archive, a download history and a file's information opened on theirs.
    const views = [['软件目录'], ['上传'], ['扫描文件夹'], ['分类管理'], ['用户'], ['在线用户'], ['操作日志'], ['服务器'],
      ['操作日志', openArchive], ['软件目录', openHistory], ['软件目录', openFileFacts]];
    const context = await newContext(browser, server.url);
    try {
      const page = await context.newPage();
      await logInAndWait(page, 'admin', ADMIN_PASSWORD);
      for (const [width, height, size] of [[1280, 800, 'desktop'], [390, 844, 'phone']]) {
        await page.setViewportSize({ width, height });
        for (const scheme of ['light', 'dark']) {
          await page.emulateMedia({ colorScheme: scheme });
          for (const [index, [view, open]] of views.entries()) {
            await openView(page, view);
            await page.waitForFunction(() => !document.querySelector('.skeleton'));
            const close = open ? await open(page) : null;
            await noHorizontalScroll(page);
            await shot(page, `every-view-${size}-${scheme}-${index + 1}`);
            if (close) await close();
          }
        }
      }
    } finally {
      await context.close();
    }
  });

  it('marks the page\'s own session among two of one account, at desktop and phone width', async () => {
    const phone = await newContext(browser, server.url, { width: 390, height: 844 });
    try {
      const page = await phone.newPage();
      await logInAndWait(page, 'admin', ADMIN_PASSWORD);
      const ownRow = async (p) => {
        await openView(p, '在线用户');
        await p.click('#online-reload');
        await p.locator('#online-rows tr.current').waitFor();
        const rows = p.locator('#online-rows tr');
        const marked = await rows.evaluateAll((all) => all.flatMap((row, index) => (row.textContent.includes('当前会话') ? [index] : [])));
        assert.equal(marked.length, 1, `rows marked as this page's session: ${marked}`);
        const { user } = await p.request.get('/api/info').then((r) => r.json());
        const row = rows.nth(marked[0]);
        assert.match(await row.locator('td').first().textContent(), /^admin当前会话$/);
        // The login time comes first; the last use may read the same.
        assert.ok(await row.getByText(user.login_time, { exact: true }).first().isVisible(), `login time ${user.login_time} shown in ${await row.textContent()}`);
        assert.ok(await row.getByText('当前会话').isVisible());
        return marked[0];
      };
      const atDesk = await ownRow(adminPage);
      const atPhone = await ownRow(page);
      assert.notEqual(atDesk, atPhone, 'the two sessions of admin are told apart');
      await noHorizontalScroll(page);
      for (const scheme of ['light', 'dark']) {
        await page.emulateMedia({ colorScheme: scheme });
        const faults = await accessibilityFaults(page);
        assert.deepEqual(faults, [], `online users, phone, ${scheme}: ${faults.join('; ')}`);
        await shot(page, `phone-online-own-${scheme}`);
        await adminPage.emulateMedia({ colorScheme: scheme });
        await shot(adminPage, `desktop-online-own-${scheme}`);
      }
      await adminPage.emulateMedia({ colorScheme: 'light' });
    } finally {
      await phone.close();
    }
  });

  it('works at phone width', async () => {
    const phone = await newContext(browser, server.url, { width: 390, height: 844 });
    const page = await phone.newPage();
    await page.goto('/');
    await shot(page, 'phone-login');
    await logInAndWait(page, 'admin', ADMIN_PASSWORD);
    await page.locator('#entries .entry').first().waitFor();
    await noHorizontalScroll(page);
    const box = await page.locator('#entries .entry').first().boundingBox();
    assert.ok(box.width <= 390, `an entry is ${box.width}px wide`);
    // Every view is in sight: no tab hides behind a sideways swipe.
    for (const tab of await page.getByRole('tab').all()) {
      const at = await tab.boundingBox();
      assert.ok(at.x >= 0 && at.x + at.width <= 390, `tab ${await tab.textContent()} is at ${at.x}..${at.x + at.width}`);
    }
    assert.equal(await page.isVisible('.search kbd'), false, 'no "/" hint on a phone');
    await shot(page, 'phone-catalogue');
    // The log as cards: nothing scrolls sideways, no badge breaks per character, the detail shows whole.
    await openView(page, '操作日志');
    await page.locator('#log-rows tr').first().waitFor();
    const log = await page.$eval('.log-table', (table) => ({
      overflow: table.parentElement.scrollWidth - table.parentElement.clientWidth,
      tallestBadge: Math.max(...[...table.querySelectorAll('#log-rows .badge')].map((badge) => badge.getBoundingClientRect().height)),
      widestDetail: Math.max(...[...table.querySelectorAll('#log-rows td:last-child')].map((cell) => cell.getBoundingClientRect().right)),
    }));
    assert.equal(log.overflow, 0, 'the log scrolls sideways');
    assert.ok(log.tallestBadge < 30, `an operation badge is ${log.tallestBadge}px tall`);
    assert.ok(log.widestDetail <= 390, `a detail reaches ${log.widestDetail}px`);
    // Category names whole, a row's buttons on one line.
    await openView(page, '分类管理');
    await page.locator('#category-rows tr').first().waitFor();
    for (const row of await page.locator('#category-rows tr').all()) {
      const name = await row.locator('td').first().boundingBox();
      assert.ok(name.height < 30, `category ${await row.locator('td').first().textContent()} takes ${name.height}px`);
      const tops = await row.getByRole('button').evaluateAll((buttons) => buttons.map((b) => b.getBoundingClientRect().top));
      assert.equal(new Set(tops).size, 1, `a category's buttons sit at ${tops.join(', ')}`);
    }
    await shot(page, 'phone-categories');
    // Two sessions of one account differ by their login time, shown at this width too.
    await openView(page, '在线用户');
    await page.locator('#online-rows tr').first().waitFor();
    for (const row of await page.locator('#online-rows tr').all()) {
      // The login time, then the last use.
      assert.ok(await row.getByText(/^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$/).first().isVisible(), `login time shown in ${await row.textContent()}`);
    }
    await shot(page, 'phone-online');
    for (const [tab, name] of [['上传', 'phone-upload'], ['操作日志', 'phone-log'], ['服务器', 'phone-server']]) {
      await openView(page, tab);
      await page.waitForTimeout(0);
      await shot(page, name);
    }
    await phone.close();
  });

  // A share as colleagues know it: real programs that say who made them, files named as they were sent.
  async function withCatalogue(software, categories, work) {
    const file = path.join(server.dataDir, 'app_data.json');
    const kept = readFileSync(file, 'utf8');
    try {
      const saved = await adminPage.request.post('/api/save_local', { data: { filename: 'app_data.json', content: JSON.stringify({ categories, software }) } });
      assert.equal((await saved.json()).success, true);
      await work();
    } finally {
      writeFileSync(file, kept);
      await adminPage.getByRole('button', { name: /^全部/ }).click().catch(() => {});
      await adminPage.fill('#search', '');
      await adminPage.click('#reload-catalogue');
    }
  }
  // The facts of these files once the server has read them all, waiting for it a while.
  async function factsOf(paths, says) {
    for (let tries = 0; tries < 200; tries++) {
      const facts = (await (await adminPage.request.get('/api/installer_facts')).json()).facts || {};
      if (paths.every((p) => facts[p] && says(facts[p]))) return facts;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    assert.fail('the server never read the facts of ' + paths.join(', '));
  }

  it('finds an installer by any word a colleague has, keeping the order and saying where it matched', async () => {
    const share = path.join(server.folder, 'search-share');
    mkdirSync(share, { recursive: true });
    const place = (name, from) => { const to = path.join(share, name); if (from) copyFileSync(peFixture(from), to); else writeFileSync(to, name); return to; };
    const files = {
      wechat: place('WeChatSetup.exe', 'wechat_setup.exe'), wxwork: place('WXWork_4.1.30.exe', 'wxwork_setup.exe'),
      meeting: place('TencentMeeting_0300.exe'), qq: place('QQ_9.9.15.exe'), foxit: place('FoxitPDFReader1201_L10N_Setup.exe'),
      acrobat: place('AcroRdrDC2300820470_zh_CN.exe', 'acrobat_reader.exe'), sevenZip: place('7z2301-x64.exe'), signed: place('Signed-Tool.exe', 'signed.exe'),
    };
    const categories = [{ id: 'c-office', name: '办公软件' }, { id: 'c-chat', name: '聊天通讯' }];
    const entry = (name, filePath, categoryId, version = '') => ({ id: 'x' + name, categoryId, name, version, filePath, fileSize: 1, fileType: 'exe', addedDate: '2026-12-01', remark: '' });
    const software = [
      entry('微信', files.wechat, 'c-chat'), entry('企业微信', files.wxwork, 'c-chat'), entry('腾讯会议', files.meeting, 'c-chat'), entry('腾讯QQ', files.qq, 'c-chat'),
      entry('福昕阅读器', files.foxit, 'c-office'), entry('Adobe Acrobat Reader DC', files.acrobat, 'c-office'), entry('7-Zip', files.sevenZip, '', '23.01'),
      entry('签名工具', files.signed, ''),
    ];
    await withCatalogue(software, categories, async () => {
      await factsOf([files.wechat, files.wxwork, files.acrobat], (f) => f.publisher);
      await factsOf([files.signed], (f) => f.signer);
      await openView(adminPage, '软件目录');
      await adminPage.click('#reload-catalogue');
      await adminPage.locator('#entries .entry', { hasText: '企业微信' }).locator('.publisher').waitFor();
      const everyName = await entryNames(adminPage);
      assert.equal(everyName.length, software.length);
      // Each row: what is typed, what it finds (in the order of the whole list), and what the cards say of where it matched.
      const cases = [
        { name: 'a file name word', query: 'pdf', found: ['福昕阅读器', 'Adobe Acrobat Reader DC'], notes: { 福昕阅读器: '文件名：FoxitPDFReader1201_L10N_Setup.exe', 'Adobe Acrobat Reader DC': '文件说明：Adobe Acrobat Reader PDF 阅读器安装程序' } },
        { name: 'the file name a colleague was sent', query: 'WeChatSetup', found: ['微信'], notes: { 微信: '文件名：WeChatSetup.exe' } },
        { name: 'its words apart, in any case', query: 'wechat SETUP', found: ['微信'] },
        { name: 'full-width letters', query: 'ＷｅＣｈａｔ', found: ['微信'] },
        { name: 'a category name', query: '办公软件', found: ['福昕阅读器', 'Adobe Acrobat Reader DC'], marked: { 福昕阅读器: ['办公软件'] } },
        { name: 'without punctuation', query: '7zip', found: ['7-Zip'] },
        { name: 'a version', query: '23.01', found: ['7-Zip'], marked: { '7-Zip': ['v23.01'] } },
        { name: 'a publisher finds each of its products', query: '腾讯', found: ['微信', '企业微信', '腾讯会议', '腾讯QQ'],
          marked: { 微信: ['发布者：腾讯科技(深圳)有限公司'], 企业微信: ['发布者：腾讯科技(深圳)有限公司'], 腾讯会议: [] } },
        { name: 'a product name', query: '企业微信安装', found: ['企业微信'], notes: { 企业微信: '文件说明：企业微信安装程序' } },
        { name: 'a signer', query: '测试签名', found: ['签名工具'], notes: { 签名工具: '签名者：Kitbay 测试签名' } },
        { name: 'words narrow', query: '腾讯 会议', found: ['腾讯会议'] },
        { name: 'words narrow across fields', query: 'pdf 福昕', found: ['福昕阅读器'] },
        { name: 'a nonsense word', query: 'zqxjvw', found: [] },
        { name: 'nothing typed', query: '', found: everyName },
      ];
      for (const row of cases) {
        await adminPage.fill('#search', row.query);
        const names = await entryNames(adminPage);
        assert.deepEqual(names, everyName.filter((n) => row.found.includes(n)), row.name);
        assert.deepEqual([...names].sort(), [...row.found].sort(), row.name);
        for (const [name, note] of Object.entries(row.notes || {})) {
          const card = adminPage.locator('#entries .entry', { hasText: name }).first();
          assert.deepEqual(await card.locator('.search-match').allTextContents(), [note], `${row.name}: ${name}`);
        }
        for (const [name, marked] of Object.entries(row.marked || {})) {
          const card = adminPage.locator('#entries .entry', { has: adminPage.locator('.name', { hasText: new RegExp('^' + name + '$') }) });
          assert.deepEqual(await card.locator('.matched').allTextContents(), marked, `${row.name}: ${name}`);
          assert.deepEqual(await card.locator('.search-match').allTextContents(), [], `${row.name}: ${name} says nothing more`);
        }
      }
      await adminPage.fill('#search', 'pdf');
      await checkEveryLook(adminPage, 'search-matches');
    });
  });

  it('refuses a second category of a name that exists, in any case or width, and counts ten added in a row in one toast', async () => {
    await openView(adminPage, '分类管理');
    const file = path.join(server.dataDir, 'app_data.json');
    const kept = readFileSync(file, 'utf8');
    const clearToasts = () => adminPage.evaluate(() => { for (const node of document.querySelectorAll('.toast')) node.remove(); });
    const named = () => JSON.parse(readFileSync(file, 'utf8')).categories.map((c) => c.name);
    // Each try answered by a toast of its own.
    const add = async (name, answer) => {
      await clearToasts();
      await adminPage.fill('#category-new-name', name);
      await adminPage.click('#category-add-form button[type=submit]');
      await toastWith(adminPage, answer);
    };
    try {
      await add('办公软件', '分类已存在');
      await add('  办公软件 ', '分类已存在');
      await add('Office Tools', '已添加分类');
      await add('ＯＦＦＩＣＥ tools', '分类已存在');
      assert.equal(named().filter((n) => n === '办公软件').length, 1);
      assert.deepEqual(named().filter((n) => /office tools/i.test(n.normalize('NFKC'))), ['Office Tools']);
      await clearToasts();

      // Ten as fast as they are typed: each one saved, one toast counting them.
      for (let i = 1; i <= 10; i++) {
        await adminPage.fill('#category-new-name', '批量分类 ' + i);
        await adminPage.press('#category-new-name', 'Enter');
      }
      await adminPage.locator('.toast', { hasText: '已添加 10 个分类' }).waitFor();
      assert.equal(await adminPage.locator('.toast').count(), 1, await adminPage.textContent('#toasts'));
      assert.deepEqual(named().filter((n) => n.startsWith('批量分类')), Array.from({ length: 10 }, (_, i) => '批量分类 ' + (i + 1)));
      await checkEveryLook(adminPage, 'categories-counted-toast');
    } finally {
      writeFileSync(file, kept);
      await openView(adminPage, '软件目录');
      await adminPage.click('#reload-catalogue');
    }
  });

  it('files each scanned installer under its first folder below the scanned one, a row\'s own choice kept', async () => {
    const share = path.join(server.folder, 'sorted-share');
    for (const [folder, name] of [['', 'Loose-Tool.exe'], ['聊天通讯', 'WeChatSetup.exe'], ['聊天通讯/旧版', 'QQ_8.exe'], ['驱动程序', 'hp-printer.msi'], ['办公软件', 'WPS.exe'], ['网络工具', 'frp.zip']]) {
      mkdirSync(path.join(share, folder), { recursive: true });
      writeFileSync(path.join(share, folder, name), name);
    }
    const file = path.join(server.dataDir, 'app_data.json');
    const kept = readFileSync(file, 'utf8');
    try {
      await openView(adminPage, '扫描文件夹');
      await adminPage.selectOption('#scan-category', '');
      await adminPage.fill('#scan-folder', share);
      await adminPage.click('#scan-start');
      await adminPage.locator('#scan-table tbody tr', { hasText: 'frp.zip' }).waitFor();
      assert.equal(await adminPage.textContent('#scan-state'), '找到 6 个安装包');
      const rowCategory = (name) => adminPage.locator('#scan-table tbody tr', { hasText: name }).locator('select');
      const chosen = async () => Object.fromEntries(await adminPage.locator('#scan-table tbody tr').evaluateAll((rows) => rows.map((row) =>
        [row.cells[1].firstChild.textContent, row.querySelector('select').selectedOptions[0].textContent])));
      assert.deepEqual(Object.values(await chosen()), Array(6).fill('未分类'), 'the common choice until asked');
      await adminPage.check('#scan-by-folder');
      assert.deepEqual(await chosen(), { 'Loose-Tool.exe': '未分类', 'WeChatSetup.exe': '新分类：聊天通讯', 'QQ_8.exe': '新分类：聊天通讯',
        'hp-printer.msi': '新分类：驱动程序', 'WPS.exe': '办公软件', 'frp.zip': '新分类：网络工具' });
      // A row set by hand keeps its choice when the common one changes.
      await rowCategory('frp.zip').selectOption({ label: '未分类' });
      await adminPage.selectOption('#scan-category', { label: '办公软件' });
      assert.equal((await chosen())['Loose-Tool.exe'], '办公软件');
      assert.equal((await chosen())['frp.zip'], '未分类');
      await checkEveryLook(adminPage, 'scan-by-folder');
      await adminPage.click('#scan-add');
      await toastWith(adminPage, '已加入 6 个软件');
      const doc = JSON.parse(readFileSync(file, 'utf8'));
      const categoryOf = (name) => {
        const found = doc.software.find((e) => e.filePath.endsWith(path.sep + name));
        return found.categoryId ? doc.categories.find((c) => c.id === found.categoryId).name : '';
      };
      assert.deepEqual(['Loose-Tool.exe', 'WeChatSetup.exe', 'QQ_8.exe', 'hp-printer.msi', 'WPS.exe', 'frp.zip'].map(categoryOf),
        ['办公软件', '聊天通讯', '聊天通讯', '驱动程序', '办公软件', '']);
      assert.deepEqual(doc.categories.map((c) => c.name).filter((n) => ['聊天通讯', '驱动程序', '网络工具', '办公软件'].includes(n)).sort(), ['办公软件', '聊天通讯', '驱动程序'].sort(),
        'one category made for each folder used, none for a folder not used');
    } finally {
      await adminPage.uncheck('#scan-by-folder');
      await adminPage.selectOption('#scan-category', '');
      writeFileSync(file, kept);
      await openView(adminPage, '软件目录');
      await adminPage.click('#reload-catalogue');
    }
  });

  it('shows a scan\'s time as it runs and cancels it, and says a folder is expected for a file', async () => {
    await openView(adminPage, '扫描文件夹');
    // Held on its way, so that the scan runs until cancelled; the server's side is the server's tests'.
    await adminPage.route('**/api/scan_folder', () => {});
    try {
      await adminPage.fill('#scan-folder', path.join(server.folder, 'sorted-share'));
      await adminPage.click('#scan-start');
      await adminPage.locator('#scan-state', { hasText: '已用 1 秒' }).waitFor();
      assert.match(await adminPage.textContent('#scan-state'), /^正在扫描…已用 1 秒/);
      assert.equal(await adminPage.isDisabled('#scan-start'), true);
      await checkEveryLook(adminPage, 'scan-running');
      await adminPage.getByRole('button', { name: '取消', exact: true }).click();
      await adminPage.locator('#scan-state', { hasText: '已取消扫描' }).waitFor();
      assert.equal(await adminPage.isVisible('#scan-cancel'), false);
      assert.equal(await adminPage.isDisabled('#scan-start'), false);
    } finally {
      await adminPage.unroute('**/api/scan_folder');
    }
    await adminPage.fill('#scan-folder', path.join(server.folder, 'sorted-share', 'Loose-Tool.exe'));
    await adminPage.click('#scan-start');
    await adminPage.locator('#scan-state.error').waitFor();
    assert.equal(await adminPage.textContent('#scan-state'), '这是一个文件，请填写要扫描的文件夹');
    assert.equal(await adminPage.isVisible('#scan-table'), false);
  });

  it('keeps every one of 5,000 entries reachable by search and by scrolling', async () => {
    const file = path.join(server.dataDir, 'app_data.json');
    const kept = readFileSync(file, 'utf8');
    const software = Array.from({ length: 5000 }, (_, i) => ({
      id: `g${i}`, categoryId: '', name: `Generated-${String(i).padStart(4, '0')}`, version: '1.0', filePath: `/nowhere/Generated-${i}.exe`,
      fileSize: 1000 + i, fileType: 'exe', addedDate: '2026-12-01', remark: `第 ${i} 个`,
    }));
    writeFileSync(file, JSON.stringify({ categories: [], software }));
    const context = await newContext(browser, server.url);
    try {
      const page = await context.newPage();
      await logInAndWait(page, 'admin', ADMIN_PASSWORD);
      await page.waitForFunction(() => document.querySelector('#entries .entry') && !document.querySelector('#entries .skeleton'));
      assert.match(await page.textContent('#catalogue-state'), /^共 5000 个软件/);
      for (const scheme of ['light', 'dark']) {
        await page.emulateMedia({ colorScheme: scheme });
        const faults = await accessibilityFaults(page);
        assert.deepEqual(faults, [], `a big catalogue, ${scheme}: ${faults.join('; ')}`);
      }
      await page.fill('#search', 'generated-4321');
      await page.waitForFunction(() => document.querySelectorAll('#entries .entry').length === 1);
      assert.deepEqual(await entryNames(page), ['Generated-4321']);
      await page.fill('#search', '');
      // Scrolled to the end again and again, the page draws on until the last entry.
      const last = page.locator('#entries .entry', { hasText: 'Generated-4999' });
      for (let drawn = 0; (await last.count()) === 0;) {
        const before = await page.locator('#entries .entry').count();
        assert.ok(before > drawn, `scrolling drew nothing past ${drawn} entries`);
        drawn = before;
        await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
        await page.waitForFunction((count) => document.querySelectorAll('#entries .entry').length > count || !document.querySelector('.more-entries'), before);
      }
      assert.equal(await page.locator('#entries .entry').count(), 5000);
    } finally {
      writeFileSync(file, kept);
      await context.close();
    }
  });

  // An installer of 8 MiB on disk, so that choosing it again is the same file (name, size, time).
  const bigInstaller = (name) => {
    const file = path.join(server.dataDir, '..', name);
    writeFileSync(file, Buffer.from(Array.from({ length: 8 * 1024 * 1024 }, (_, i) => (i * 131 + (i >> 12)) % 253)));
    return file;
  };
  const sha256Of = (file) => createHash('sha256').update(readFileSync(file)).digest('hex');

  it('retries an upload whose link is cut midway and resumes where it was', async () => {
    const source = bigInstaller('Resumed-Setup.exe');
    const slowLink = await startSlowRelay(5823, 2 * 1024 * 1024);
    const slowPage = await admin.newPage();
    try {
      await slowPage.goto(slowLink.url + '/');
      await slowPage.locator('#app').waitFor({ state: 'visible' });
      await openView(slowPage, '上传');
      await slowPage.setInputFiles('#upload-input', source);
      await slowPage.click('#upload-start');
      await slowPage.waitForFunction(() => document.querySelector('#upload-list progress').value >= 50);
      slowLink.cut();
      await slowPage.locator('#upload-list .upload-status', { hasText: /^连接中断，正在重试（第 \d+ 次）…/ }).waitFor();
      slowLink.restore();
      await slowPage.locator('#upload-list .upload-item.done').waitFor({ timeout: 60000 });
      assert.match(await slowPage.textContent('#upload-list .upload-status'), /^上传成功/);
    } finally {
      await slowPage.close();
      await slowLink.close();
    }
    assert.equal(sha256Of(path.join(server.dataDir, 'uploads', 'Resumed-Setup.exe')), sha256Of(source));
  });

  it('resumes an upload after a reload when the same file is chosen again, and asks before leaving', async () => {
    const source = bigInstaller('Reloaded-Setup.exe');
    const slowLink = await startSlowRelay(5823, 1024 * 1024);
    const slowPage = await admin.newPage();
    try {
      await slowPage.goto(slowLink.url + '/');
      await slowPage.locator('#app').waitFor({ state: 'visible' });
      await openView(slowPage, '上传');
      await slowPage.click('#upload-clear');
      await slowPage.setInputFiles('#upload-input', source);
      await slowPage.click('#upload-start');
      // The first piece is on the server: 4 of 8 MiB.
      await slowPage.waitForFunction(() => /^\d+% /.test(document.querySelector('#upload-list .upload-status').textContent) &&
        document.querySelector('#upload-list progress').value >= 60, null, { timeout: 30000 });
      // Logging out asks first; declined, the upload goes on.
      const logoutAsked = new Promise((resolve) => slowPage.once('dialog', (dialog) => { resolve(dialog.type()); dialog.dismiss(); }));
      await slowPage.click('#logout-button');
      assert.equal(await logoutAsked, 'confirm');
      assert.ok(await slowPage.locator('#app').isVisible());
      // Leaving the page asks too; accepted, the page reloads.
      const leaveAsked = new Promise((resolve) => slowPage.once('dialog', (dialog) => { resolve(dialog.type()); dialog.accept(); }));
      await slowPage.reload();
      assert.equal(await leaveAsked, 'beforeunload');
      await slowPage.locator('#app').waitFor({ state: 'visible' });
      await openView(slowPage, '上传');
      await slowPage.setInputFiles('#upload-input', source);
      await slowPage.locator('#upload-list .upload-status', { hasText: /^继续上传（已传 [1-9]\d*%）$/ }).waitFor();
      await slowPage.click('#upload-start');
      await slowPage.locator('#upload-list .upload-item.done').waitFor({ timeout: 60000 });
    } finally {
      await slowPage.close();
      await slowLink.close();
    }
    assert.equal(sha256Of(path.join(server.dataDir, 'uploads', 'Reloaded-Setup.exe')), sha256Of(source));
  });

  it('tells of an installer already catalogued with the same bytes, and drops the new entry on request', async () => {
    await openView(adminPage, '上传');
    await adminPage.click('#upload-clear');
    const copy = path.join(server.dataDir, '..', 'Copy-Setup.exe');
    copyFileSync(path.join(server.dataDir, '..', 'Reloaded-Setup.exe'), copy);
    await adminPage.setInputFiles('#upload-input', copy);
    await adminPage.click('#upload-start');
    const same = adminPage.locator('#upload-list .upload-same');
    await same.waitFor({ timeout: 30000 });
    assert.equal(await same.locator('span').textContent(), '目录中已有相同文件：Reloaded-Setup');
    await same.getByRole('button', { name: '删除新条目' }).click();
    await confirmDialog(adminPage, '删除');
    await same.waitFor({ state: 'detached' });
    const doc = JSON.parse(readFileSync(path.join(server.dataDir, 'app_data.json'), 'utf8'));
    assert.ok(!doc.software.some((e) => e.name === 'Copy-Setup'));
    assert.ok(doc.software.some((e) => e.name === 'Reloaded-Setup'));
    assert.ok(!existsSync(path.join(server.dataDir, 'uploads', 'Copy-Setup.exe')));
  });

  it('refuses an unsupported file the moment it is chosen, before any byte is sent', async () => {
    await openView(adminPage, '上传');
    await adminPage.click('#upload-clear');
    const sent = [];
    const watch = (request) => { if (request.url().includes('/api/upload')) sent.push(request.url()); };
    adminPage.on('request', watch);
    await adminPage.setInputFiles('#upload-input', [{ name: 'disc.ISO', mimeType: 'application/octet-stream', buffer: Buffer.alloc(4096) }]);
    const row = adminPage.locator('#upload-list .upload-item.failed');
    await row.waitFor();
    assert.equal(await row.locator('.upload-status').textContent(), '不支持的文件格式：.iso');
    assert.ok(await adminPage.locator('#upload-start').isDisabled());
    adminPage.off('request', watch);
    assert.deepEqual(sent, []);
    await adminPage.click('#upload-clear');
  });

  it('stops the server only after confirmation', async () => {
    await openView(adminPage, '服务器');
    await adminPage.click('#shutdown');
    await confirmDialog(adminPage, '取消');
    assert.equal((await adminPage.request.get('/api/info')).status(), 200, 'still serving after cancel');
    await adminPage.click('#shutdown');
    await confirmDialog(adminPage, '停止服务器');
    await adminPage.getByText('服务器已停止').waitFor();
  });
});
