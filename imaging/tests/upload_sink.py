#!/usr/bin/python3
"""A loopback HTTP sink for the debug-upload tests, on an ephemeral port that it prints first.

  upload_sink.py answer|close|silent OUTPUT

answer: reads each request and answers 200; close: closes each connection at once; silent: keeps
each connection open for three seconds without a word. It ends after 1.5 seconds without a new
connection and writes OUTPUT: the number of connections, then for each answered request its
request line, its header lines and "BODY <hex>"."""
import http.server
import sys
import time

mode, output = sys.argv[1], sys.argv[2]
seen = []


class Sink(http.server.BaseHTTPRequestHandler):
    def handle(self):
        seen.append([])
        if mode == "close":
            return
        if mode == "silent":
            time.sleep(3)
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
server.timeout = 1.5
print(server.server_address[1], flush=True)
while True:
    before = len(seen)
    server.handle_request()
    if len(seen) == before:
        break
with open(output, "w") as out:
    out.write("%d\n" % len(seen))
    for lines in seen:
        out.write("\n".join(lines) + ("\n" if lines else ""))
