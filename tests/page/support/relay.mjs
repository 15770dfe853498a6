// A relay on a free loopback port in front of the server: `join` connects
// each new browser connection onward and hands every socket it opens to
// `track`, so that closing the relay ends them all.
import net from 'node:net';

export async function startRelay(join) {
  const sockets = new Set();
  const track = (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  };
  const server = net.createServer((incoming) => {
    track(incoming);
    join(incoming, track);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    // Resets every connection through the relay, as a link that drops does.
    reset() {
      for (const socket of sockets) socket.resetAndDestroy();
    },
    close() {
      for (const socket of sockets) socket.destroy();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}
