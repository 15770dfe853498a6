// A browser on another machine of the LAN, as the server sees it: a relay on
// a free loopback port that passes each connection on to the server from the
// source address 127.0.0.2, which the server does not count as local.
import net from 'node:net';

import { startRelay } from './relay.mjs';

export const REMOTE_ADDRESS = '127.0.0.2';

export function startRemoteRelay(targetPort) {
  return startRelay((incoming, track) => {
    const outgoing = net.connect({ host: '127.0.0.1', port: targetPort, localAddress: REMOTE_ADDRESS });
    track(outgoing);
    for (const socket of [incoming, outgoing]) socket.on('error', () => { incoming.destroy(); outgoing.destroy(); });
    incoming.pipe(outgoing);
    outgoing.pipe(incoming);
  });
}
