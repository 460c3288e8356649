#!/usr/bin/python3
"""Local SMTP server for the mail tests (aiosmtpd).

    servidor_smtp.py --pasta DIR --modo simples|starttls|ssl [--cert C --chave K]
                     [--usuario U --senha S]

Listens on 127.0.0.1 (any free port) and prints "pronto PORT". Every message accepted is
written to DIR as NNNN.eml (the bytes received) and NNNN.json (envelope, AUTH login,
whether TLS was on, headers raw and decoded, and every leaf part with its decoded bytes in
Base64), read back by ServidorSmtpTeste.h. The .json appears last, by rename, so a reader
never sees half a message. With a user set, AUTH is required (PLAIN/LOGIN); in the TLS
modes only after TLS; without a user, AUTH is optional and any credentials pass. Runs
until terminated.
"""
import argparse
import asyncio
import base64
import json
import os
import signal
import ssl
import sys
from email import policy
from email.parser import BytesParser

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def resumo(raw, envelope, session, tls):
    msg = BytesParser(policy=policy.default).parsebytes(raw)
    partes = []
    for parte in msg.walk():
        item = {
            "tipo": parte.get_content_type(),
            "multipart": parte.is_multipart(),
        }
        if not parte.is_multipart():
            dados = parte.get_payload(decode=True) or b""
            item.update({
                "charset": parte.get_content_charset(),
                "disposicao": parte.get_content_disposition(),
                "nome": parte.get_filename(),
                "cid": parte.get("Content-ID"),
                "codificacao": parte.get("Content-Transfer-Encoding"),
                "dados": base64.b64encode(dados).decode("ascii"),
            })
        partes.append(item)
    login = None
    if session.auth_data is not None and isinstance(session.auth_data, LoginPassword):
        login = session.auth_data.login.decode("utf-8", "replace")
    return {
        "de": envelope.mail_from,
        "para": envelope.rcpt_tos,
        "login": login,
        "tls": tls,
        "cabecalhos": [[k, str(v)] for k, v in msg.items()],
        "cabecalhos_brutos": [[k, v] for k, v in msg.raw_items()],
        "partes": partes,
    }


class Gravador:
    def __init__(self, pasta):
        self.pasta = pasta
        self.numero = 0

    async def handle_DATA(self, server, session, envelope):
        self.numero += 1
        base = os.path.join(self.pasta, "%04d" % self.numero)
        raw = envelope.original_content or envelope.content
        with open(base + ".eml", "wb") as f:
            f.write(raw)
        transporte = server.transport
        tls = transporte is not None and transporte.get_extra_info("ssl_object") is not None
        with open(base + ".json.tmp", "w", encoding="utf-8") as f:
            json.dump(resumo(raw, envelope, session, tls), f, ensure_ascii=False)
        os.replace(base + ".json.tmp", base + ".json")
        return "250 Message accepted for delivery"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--pasta", required=True)
    ap.add_argument("--modo", choices=["simples", "starttls", "ssl"], default="simples")
    ap.add_argument("--cert")
    ap.add_argument("--chave")
    ap.add_argument("--usuario", default="")
    ap.add_argument("--senha", default="")
    args = ap.parse_args()

    contexto = None
    if args.modo != "simples":
        contexto = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        contexto.load_cert_chain(args.cert, args.chave)

    def autentica(server, session, envelope, mechanism, auth_data):
        if not isinstance(auth_data, LoginPassword):
            return AuthResult(success=False, handled=False)
        # without a user set, AUTH is optional and any credentials pass
        ok = not com_auth or (auth_data.login.decode("utf-8", "replace") == args.usuario
                              and auth_data.password.decode("utf-8", "replace") == args.senha)
        return AuthResult(success=ok, handled=False, auth_data=auth_data)

    gravador = Gravador(args.pasta)
    com_auth = bool(args.usuario)

    def fabrica():
        return SMTP(
            gravador,
            hostname="localhost",
            tls_context=contexto if args.modo == "starttls" else None,
            require_starttls=args.modo == "starttls",
            authenticator=autentica,
            auth_required=com_auth,
            # implicit TLS is invisible to aiosmtpd's own check: the socket is TLS anyway
            auth_require_tls=args.modo == "starttls",
            decode_data=False,
        )

    async def servir():
        loop = asyncio.get_running_loop()
        servidor = await loop.create_server(
            fabrica, "127.0.0.1", 0, ssl=contexto if args.modo == "ssl" else None)
        porta = servidor.sockets[0].getsockname()[1]
        print("pronto %d" % porta, flush=True)
        parar = asyncio.Event()
        for s in (signal.SIGTERM, signal.SIGINT):
            loop.add_signal_handler(s, parar.set)
        await parar.wait()
        servidor.close()

    asyncio.run(servir())


if __name__ == "__main__":
    sys.exit(main())
