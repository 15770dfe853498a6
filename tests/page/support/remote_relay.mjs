// A browser on another machine of the LAN, as the server sees it: a relay on
// a free loopback port that passes each connection on to the server from the
// source address 127.0.0.2, which the server does not count as local.
import net from 'node:net';

export const REMOTE_ADDRESS = '127.0.0.2';

export async function startRemoteRelay(targetPort) {
  const sockets = new Set();
  const server = net.createServer((incoming) => {
    const outgoing = net.connect({ host: '127.0.0.1', port: targetPort, localAddress: REMOTE_ADDRESS });
    for (const socket of [incoming, outgoing]) {
      sockets.add(socket);
      socket.on('close', () => sockets.delete(socket));
      socket.on('error', () => { incoming.destroy(); outgoing.destroy(); });
    }
    incoming.pipe(outgoing);
    outgoing.pipe(incoming);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    close() {
      for (const socket of sockets) socket.destroy();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}
