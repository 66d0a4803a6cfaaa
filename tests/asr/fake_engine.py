#!/usr/bin/env python3
"""A scripted stand-in for the engine's server program, installed as the package's program by the
engine tests. It speaks the server's exchange (GET /health, POST /v1/audio/transcriptions with a
bearer key) and behaves as TAMRIX_FAKE_ENGINE says:
  text:<words>   answer every request with <words>
  status:<code>  answer with that status and the body "engine says no"
  badutf8        answer 200 with an invalid UTF-8 byte inside the text
  huge           answer 200 with a body of 16 MiB + 1 byte
  oom            print "CUDA error: out of memory" and exit during start-up
  mute           never answer /health
It records each start on a line of TAMRIX_FAKE_ENGINE_STARTS (pid and backend)."""
import http.server
import os
import sys

args = sys.argv[1:]
opts = {args[i][2:]: args[i + 1] for i in range(len(args) - 1) if args[i].startswith('--') and args[i] != '--server'}
mode = os.environ.get('TAMRIX_FAKE_ENGINE', 'text:hello world')
key = os.environ.get('CRISPASR_API_KEYS', '')
starts = os.environ.get('TAMRIX_FAKE_ENGINE_STARTS')
if starts:
    with open(starts, 'a') as f:
        f.write(f"{os.getpid()} {opts.get('backend')}\n")
print(f"fake engine {opts.get('backend')} {opts.get('model')}", flush=True)
if mode == 'oom':
    print('CUDA error: out of memory', file=sys.stderr, flush=True)
    sys.exit(1)


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *a):
        pass

    def reply(self, status, body):
        self.send_response(status)
        self.send_header('Content-Type', 'application/json')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        if self.path == '/health' and mode != 'mute':
            self.reply(200, b'{"status":"ok"}')
        elif self.path != '/health':
            self.reply(404, b'{}')

    def do_POST(self):
        length = int(self.headers.get('Content-Length', '0'))
        self.rfile.read(length)
        if self.headers.get('Authorization') != f'Bearer {key}':
            self.reply(401, b'{"error":"unauthorized"}')
        elif mode.startswith('text:'):
            text = mode[5:].encode()
            self.reply(200, b'{"text":"' + text + b'","segments":[{"start":0,"end":1,"text":"' + text + b'"}]}')
        elif mode.startswith('status:'):
            self.reply(int(mode[7:]), b'engine says no')
        elif mode == 'badutf8':
            self.reply(200, b'{"text":"caf\xe9 ok"}')
        elif mode == 'huge':
            self.reply(200, b'{"text":"' + b'x' * (16 * 1024 * 1024 - 10) + b'"}')


http.server.ThreadingHTTPServer.allow_reuse_address = True
http.server.ThreadingHTTPServer((opts.get('host', '127.0.0.1'), int(opts['port'])), Handler).serve_forever()
