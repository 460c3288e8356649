#!/usr/bin/env python3
"""Update-server stand-in: serves a folder over HTTP on 127.0.0.1.

    python3 servidor.py PASTA [--porta N]

Prints "PORTA <n>" on its first output line once it listens (port 0 = a free port), then
serves GET requests for the files under PASTA, as the update server does:
  /atualizacao/<programa>/VersaoServidor.ini, its ".sig", the packages named in it, and
  /download.php?file=NAME (NAME taken from PASTA/atualizacao/global/, or PASTA).
Anything outside PASTA answers 404. Runs until killed.
"""
import http.server
import os
import posixpath
import sys
import urllib.parse


def main():
    args = sys.argv[1:]
    if not args or args[0] in ("-h", "--help"):
        print(__doc__)
        return 0 if args else 2
    raiz = os.path.realpath(args[0])
    porta = int(args[args.index("--porta") + 1]) if "--porta" in args else 0

    class Tratador(http.server.BaseHTTPRequestHandler):
        def log_message(self, *a):
            pass

        def _caminho(self):
            url = urllib.parse.urlsplit(self.path)
            if posixpath.basename(url.path) == "download.php":
                nome = os.path.basename(urllib.parse.parse_qs(url.query).get("file", [""])[0])
                base = os.path.join(raiz, posixpath.dirname(url.path).lstrip("/"))
                for pasta in (base, os.path.join(raiz, "atualizacao", "global"), raiz):
                    c = os.path.join(pasta, nome)
                    if nome and os.path.isfile(c):
                        return c
                return None
            c = os.path.realpath(os.path.join(raiz, urllib.parse.unquote(url.path).lstrip("/")))
            if not c.startswith(raiz + os.sep) or not os.path.isfile(c):
                return None
            return c

        def do_GET(self):
            c = self._caminho()
            if c is None:
                self.send_response(404)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            with open(c, "rb") as f:
                dados = f.read()
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(len(dados)))
            self.end_headers()
            self.wfile.write(dados)

    servidor = http.server.ThreadingHTTPServer(("127.0.0.1", porta), Tratador)
    print("PORTA %d" % servidor.server_address[1], flush=True)
    try:
        servidor.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
