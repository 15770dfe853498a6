// What every browser suite starts with: the real program in a fresh folder,
// the relay that makes a remote client of the browser, Chromium, and the
// administrator's context and page; closed together, the last made first.
import { startKitbay } from './kitbay_program.mjs';
import { startRemoteRelay } from './remote_relay.mjs';
import { launchChromium, newContext } from './page_helpers.mjs';

export async function startPageSession({ program, resources, adminPassword }) {
  const session = {};
  session.server = await startKitbay({ program, resources, adminPassword });
  session.relay = await startRemoteRelay(5823);
  session.browser = await launchChromium();
  session.admin = await newContext(session.browser, session.server.url);
  session.adminPage = await session.admin.newPage();
  return session;
}

export async function closePageSession(session) {
  if (!session) return;
  if (session.browser) await session.browser.close();
  if (session.relay) await session.relay.close();
  if (session.server) await session.server.stop();
}
