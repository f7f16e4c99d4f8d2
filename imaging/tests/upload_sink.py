#!/usr/bin/python3
"""A loopback HTTP sink for the debug-upload tests, on an ephemeral port that it prints first.

  upload_sink.py answer|close|silent OUTPUT

answer: reads each request and answers 200; close: closes each connection at once; silent: keeps
each connection open without a word until the sink ends. It takes connections until its standard
input is closed, then takes those already waiting and writes OUTPUT: the number of connections,
then for each answered request its request line, its header lines and "BODY <hex>"."""
import http.server
import selectors
import sys

mode, output = sys.argv[1], sys.argv[2]
seen = []
held = []  # the silent connections, open until the end


class Sink(http.server.BaseHTTPRequestHandler):
    def handle(self):
        seen.append([])
        if mode == "close":
            return
        if mode == "silent":
            held.append(self.request.dup())
            return
        super().handle()

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        lines = [self.requestline] + ["%s: %s" % (k, v) for k, v in self.headers.items()]
        seen[-1] = lines + ["BODY " + body.hex()]
        self.send_response(200)
        self.send_header("Content-Length", "6")
        self.end_headers()
        self.wfile.write(b"stored")

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Sink)
server.timeout = 0
print(server.server_address[1], flush=True)
# The caller closes our input once its uploads have returned: each of their connections is then
# taken or waiting, and a waiting one is taken before the end.
events = selectors.DefaultSelector()
events.register(server.socket, selectors.EVENT_READ)
events.register(sys.stdin, selectors.EVENT_READ)
while True:
    ready = [key.fileobj for key, _ in events.select()]
    if server.socket in ready:
        server.handle_request()
    elif sys.stdin in ready:
        break
with open(output, "w") as out:
    out.write("%d\n" % len(seen))
    for lines in seen:
        out.write("\n".join(lines) + ("\n" if lines else ""))
