// What the browser suites run and where they leave their screenshots: the
// source tree's Linux program and page, unless the test command names others.
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const sourceDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const program = process.env.KITBAY_PROGRAM || path.join(sourceDir, 'build/linux/kitbay');
export const resources = path.join(sourceDir, 'resources');
export const artifacts = process.env.KITBAY_PAGE_ARTIFACTS || path.join(sourceDir, 'build/linux/page-screenshots');
