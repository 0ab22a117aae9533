#!/usr/bin/python3
"""Relays TCP ports from one loopback address to another, holding every piece of data (and each
end of stream) for a fixed delay in each direction: a network with a round trip, without the
privileges or kernel modules that traffic shaping needs.

Usage: delay_relay.py --listen 127.0.0.2 --target 127.0.0.1 --delay-ms 2 PORT [PORT...]

Each PORT is listened on at --listen and relayed to the same port at --target. Prints "ready"
once every port listens.
"""

import argparse
import asyncio
import sys

CHUNK = 64 * 1024
QUEUED_CHUNKS = 64


async def forward(reader, writer, delay):
    """Copies reader to writer, each chunk and the end of stream `delay` seconds late."""
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue(QUEUED_CHUNKS)

    async def take():
        while True:
            try:
                data = await reader.read(CHUNK)
            except ConnectionError:
                data = b""
            await queue.put((loop.time() + delay, data))
            if not data:
                return

    async def give():
        while True:
            due, data = await queue.get()
            wait = due - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            try:
                if not data:
                    if writer.can_write_eof():
                        writer.write_eof()
                    return
                writer.write(data)
                await writer.drain()
            except ConnectionError:
                return

    await asyncio.gather(take(), give())


async def serve(port, target, delay):
    async def accepted(client_reader, client_writer):
        try:
            server_reader, server_writer = await asyncio.open_connection(target, port)
        except OSError:
            client_writer.close()
            return
        try:
            await asyncio.gather(forward(client_reader, server_writer, delay),
                                 forward(server_reader, client_writer, delay))
        finally:
            for w in (client_writer, server_writer):
                w.close()

    return accepted


async def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--listen", default="127.0.0.2")
    p.add_argument("--target", default="127.0.0.1")
    p.add_argument("--delay-ms", type=float, default=2.0)
    p.add_argument("ports", type=int, nargs="+")
    args = p.parse_args()
    delay = args.delay_ms / 1000
    servers = []
    for port in args.ports:
        servers.append(await asyncio.start_server(await serve(port, args.target, delay),
                                                  args.listen, port, reuse_address=True))
    print("ready", flush=True)
    await asyncio.gather(*(s.serve_forever() for s in servers))


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(0)
