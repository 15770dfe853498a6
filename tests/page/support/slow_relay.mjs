// A slow link between the browser and the server: a relay on a free loopback
// port that takes what the browser sends at once and passes it on to the
// server at a fixed rate. When the browser gives a connection up, the relay
// drops its side to the server with whatever was still queued, as a slow
// network loses what had not crossed it. Chromium's own throttling cannot
// stand in for this: it slows what the page sees, while the whole body
// reaches a loopback server at once.
import net from 'node:net';

import { startRelay } from './relay.mjs';

const TICK_MS = 50;

export async function startSlowRelay(targetPort, bytesPerSecond) {
  const perTick = Math.max(1, Math.floor(bytesPerSecond * TICK_MS / 1000));
  let down = false;
  const relay = await startRelay((incoming, track) => {
    if (down) { incoming.resetAndDestroy(); return; }
    const outgoing = net.connect({ host: '127.0.0.1', port: targetPort });
    track(outgoing);
    const queue = [];
    const drop = () => { clearInterval(timer); incoming.destroy(); outgoing.destroy(); };
    const timer = setInterval(() => {
      let budget = perTick;
      while (budget > 0 && queue.length > 0) {
        const chunk = queue[0];
        const piece = chunk.subarray(0, budget);
        if (piece.length === chunk.length) queue.shift(); else queue[0] = chunk.subarray(budget);
        budget -= piece.length;
        outgoing.write(piece);
      }
    }, TICK_MS);
    for (const socket of [incoming, outgoing]) {
      socket.on('close', drop);
      socket.on('error', drop);
    }
    incoming.on('data', (chunk) => queue.push(chunk));
    incoming.on('end', drop);
    outgoing.pipe(incoming);
  });
  relay.cut = () => { down = true; relay.reset(); };
  relay.restore = () => { down = false; };
  return relay;
}
