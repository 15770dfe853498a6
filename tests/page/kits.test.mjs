// Kits in the page, in Debian's Chromium against the real Linux program: an
// administrator ticks two cards and makes a kit of them, a viewer on another
// machine downloads it, and the file is the zip built here by hand from the
// installers, byte for byte.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { artifacts, program, resources } from './support/page_paths.mjs';
import { closePageSession, startPageSession } from './support/page_session.mjs';
import { accessibilityFaults, logInAndWait, newContext, noHorizontalScroll, screenshotter, toastWith } from './support/page_helpers.mjs';

const ADMIN_PASSWORD = 'kits-admin-pass';
const VIEWER = { username: 'wang', password: 'wang-pass-1' };

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');
const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xFFFFFFFF;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xFF] ^ (c >>> 8);
  return (c ^ 0xFFFFFFFF) >>> 0;
}
// MS-DOS time and date of a local time, as zip members carry them.
function dosTime(date) {
  return [(date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1),
    ((date.getFullYear() - 1980) << 9) | ((date.getMonth() + 1) << 5) | date.getDate()];
}
// A stored zip (no zip64: these are small) with UTF-8 names, by the format's own description.
function storedZip(members) {
  const parts = [], central = [];
  let offset = 0;
  for (const { name, data, mtime } of members) {
    const nameBytes = Buffer.from(name, 'utf8'), [time, date] = dosTime(mtime), crc = crc32(data);
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0); local.writeUInt16LE(20, 4); local.writeUInt16LE(0x0800, 6); local.writeUInt16LE(0, 8);
    local.writeUInt16LE(time, 10); local.writeUInt16LE(date, 12); local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(data.length, 18); local.writeUInt32LE(data.length, 22); local.writeUInt16LE(nameBytes.length, 26); local.writeUInt16LE(0, 28);
    const entry = Buffer.alloc(46);
    entry.writeUInt32LE(0x02014b50, 0); entry.writeUInt16LE(63, 4); entry.writeUInt16LE(20, 6); entry.writeUInt16LE(0x0800, 8);
    entry.writeUInt16LE(time, 12); entry.writeUInt16LE(date, 14); entry.writeUInt32LE(crc, 16);
    entry.writeUInt32LE(data.length, 20); entry.writeUInt32LE(data.length, 24); entry.writeUInt16LE(nameBytes.length, 28);
    entry.writeUInt32LE(offset, 42);
    parts.push(local, nameBytes, data);
    central.push(entry, nameBytes);
    offset += 30 + nameBytes.length + data.length;
  }
  const directory = Buffer.concat(central), end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0); end.writeUInt16LE(members.length, 8); end.writeUInt16LE(members.length, 10);
  end.writeUInt32LE(directory.length, 12); end.writeUInt32LE(offset, 16);
  return Buffer.concat([...parts, directory, end]);
}

describe('kits in a real browser', () => {
  let session, adminPage, viewer;
  const shot = screenshotter(artifacts);
  const installers = [
    { id: 's1', name: '聊天工具', version: '3.2', file: '聊天工具.exe', data: Buffer.from(Array.from({ length: 300 * 1024 }, (_, i) => (i * 7 + 3) % 251)) },
    { id: 's2', name: '办公套件', version: '2021', file: 'Office Setup.msi', data: Buffer.from(Array.from({ length: 200 * 1024 }, (_, i) => (i * 13 + 1) % 253)) },
  ];

  before(async () => {
    session = await startPageSession({ program, resources, adminPassword: ADMIN_PASSWORD });
    adminPage = session.adminPage;
    const folder = path.join(session.server.dataDir, '..', '安装包');
    mkdirSync(folder, { recursive: true });
    for (const installer of installers) {
      installer.path = path.join(folder, installer.file);
      writeFileSync(installer.path, installer.data);
    }
    await logInAndWait(adminPage, 'admin', ADMIN_PASSWORD);
    const software = installers.map((i) => ({ id: i.id, categoryId: '', name: i.name, version: i.version, filePath: i.path, fileSize: i.data.length, fileType: path.extname(i.file).slice(1) }));
    const saved = await adminPage.request.post('/api/save_local', { data: { filename: 'app_data.json', content: JSON.stringify({ categories: [], software }) } });
    assert.equal((await saved.json()).success, true);
    const added = await adminPage.request.post('/api/user/add', { data: { ...VIEWER, role: 'viewer' } });
    assert.equal((await added.json()).success, true);
  });

  after(async () => { if (viewer) await viewer.close(); await closePageSession(session); });

  it('lets an administrator make a kit of the ticked cards', async () => {
    await adminPage.click('#reload-catalogue');
    await adminPage.locator('#entries .entry').nth(1).waitFor();
    // Ticked in the kit's order: the chat app first.
    for (const installer of installers) await adminPage.getByRole('checkbox', { name: new RegExp('选择 ' + installer.name) }).check();
    const zipLink = adminPage.locator('#download-selection');
    assert.match(await zipLink.textContent(), /^打包下载（2 个，500\.0 KB）$/);
    await adminPage.click('#new-kit');
    const dialog = adminPage.locator('dialog[open]');
    await dialog.getByLabel('套餐名称').fill('新员工电脑');
    await dialog.getByLabel('备注').fill('入职第一天安装');
    assert.deepEqual(await dialog.locator('.kit-members li').allTextContents().then((t) => t.map((s) => s.split(' ')[0])), ['聊天工具', '办公套件']);
    await dialog.getByRole('button', { name: '保存' }).click();
    await toastWith(adminPage, '套餐已保存');
    const kit = adminPage.locator('#kits .kit', { hasText: '新员工电脑' });
    await kit.waitFor();
    assert.match(await kit.textContent(), /2 个安装包，500\.0 KB/);
    for (const [width, height, size] of [[1280, 800, 'desktop'], [390, 844, 'phone']]) {
      await adminPage.setViewportSize({ width, height });
      for (const scheme of ['light', 'dark']) {
        await adminPage.emulateMedia({ colorScheme: scheme });
        await noHorizontalScroll(adminPage);
        assert.deepEqual(await accessibilityFaults(adminPage), [], `kits, ${size}, ${scheme}`);
        await shot(adminPage, `kits-${size}-${scheme}`);
      }
    }
    await adminPage.setViewportSize({ width: 1280, height: 800 });
    await adminPage.emulateMedia({ colorScheme: 'light' });
  });

  it('gives a viewer the kit as the zip built by hand from its installers', async () => {
    viewer = await newContext(session.browser, session.relay.url);
    const page = await viewer.newPage();
    await logInAndWait(page, VIEWER.username, VIEWER.password);
    const kit = page.locator('#kits .kit', { hasText: '新员工电脑' });
    await kit.waitFor();
    assert.equal(await kit.getByRole('button', { name: /编辑/ }).count(), 0, 'viewers do not edit kits');
    await shot(page, 'kits-viewer-desktop-light');
    const [download] = await Promise.all([page.waitForEvent('download'), kit.getByRole('link', { name: /下载套餐/ }).click()]);
    assert.equal(download.suggestedFilename(), '新员工电脑.zip');
    const got = readFileSync(await download.path());

    const total = installers.reduce((sum, i) => sum + i.data.length, 0);
    let manifest = '\uFEFF装机套餐：新员工电脑\r\n共 2 个安装包，' + total + ' 字节\r\n';
    installers.forEach((i, n) => {
      manifest += '\r\n' + (n + 1) + '. ' + i.name + '\r\n   版本：' + i.version + '\r\n   发行者：\r\n   文件：' + i.file +
        '\r\n   大小：' + i.data.length + ' 字节\r\n   SHA-256：' + sha256(i.data) + '\r\n';
    });
    const times = installers.map((i) => statSync(i.path).mtime);
    const newest = new Date(Math.max(...times.map((t) => t.getTime())));
    const expected = storedZip([{ name: '安装清单.txt', data: Buffer.from(manifest, 'utf8'), mtime: newest },
      ...installers.map((i, n) => ({ name: i.file, data: i.data, mtime: times[n] }))]);
    assert.equal(sha256(got), sha256(expected), 'the zip is the one the format describes');

    // Both installers were downloaded once, and the cards say so.
    await page.locator('#entries .entry .downloads', { hasText: '下载 1 次' }).nth(1).waitFor();
  });
});
