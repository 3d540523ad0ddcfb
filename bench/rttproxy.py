#!/usr/bin/env python3
"""A TCP forwarding proxy that adds round-trip time, for mirror benchmarks
over a local server that answers at once.

  rttproxy.py --listen PORT --to HOST:PORT --rtt MS [--ready FILE]

Every byte takes half the round trip to cross in either direction, so a
request and its answer cost one round trip, as on a network; bytes sent
back to back stay back to back (latency, not bandwidth). A new connection
costs one round trip more before its first byte gets through, the time a
real connection's set-up takes before the client can send. Both ends'
closes travel with the same delay, after the bytes sent before them.

With --ready, the listening port is written to FILE once it accepts
connections (--listen 0 picks a free port).
"""

import argparse
import asyncio
import os
import socket


async def pipe(reader, writer, delay, not_before):
    """Copies reader to writer, each chunk released `delay` seconds after it
    arrived (and never before `not_before`), in arrival order."""
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue()

    async def deliver():
        while True:
            due, data = await queue.get()
            wait = due - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            if data is None:
                break
            writer.write(data)
            await writer.drain()
        if writer.can_write_eof():
            writer.write_eof()

    sender = asyncio.create_task(deliver())
    try:
        while True:
            data = await reader.read(65536)
            due = max(loop.time(), not_before) + delay
            await queue.put((due, data or None))
            if not data:
                break
        await sender
    except (ConnectionError, asyncio.IncompleteReadError):
        sender.cancel()
        raise


async def handle(client_reader, client_writer, upstream, rtt):
    loop = asyncio.get_running_loop()
    accepted = loop.time()
    host, port = upstream
    server_writer = None
    try:
        server_reader, server_writer = await asyncio.open_connection(host, port)
        for w in (client_writer, server_writer):
            w.get_extra_info("socket").setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        half = rtt / 2
        await asyncio.gather(
            pipe(client_reader, server_writer, half, accepted + rtt),
            pipe(server_reader, client_writer, half, 0.0))
    except (ConnectionError, OSError):
        pass
    finally:
        for w in (client_writer, server_writer):
            if w is not None:
                w.close()


async def serve(args):
    host, _, port = args.to.rpartition(":")
    rtt = args.rtt / 1000.0
    server = await asyncio.start_server(
        lambda r, w: handle(r, w, (host, int(port)), rtt), "127.0.0.1", args.listen,
        backlog=1024)
    if args.ready:
        with open(args.ready + ".tmp", "w") as f:
            f.write("%d\n" % server.sockets[0].getsockname()[1])
        # Renamed into place, so a reader never sees half a number.
        os.replace(args.ready + ".tmp", args.ready)
    async with server:
        await server.serve_forever()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--listen", type=int, default=0)
    ap.add_argument("--to", required=True, help="HOST:PORT of the real server")
    ap.add_argument("--rtt", type=float, required=True, help="added round-trip time in ms")
    ap.add_argument("--ready", help="file that receives the listening port")
    args = ap.parse_args()
    try:
        asyncio.run(serve(args))
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
