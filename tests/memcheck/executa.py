#!/usr/bin/env python3
"""Runs CTest's tests under valgrind's memcheck, on the build CTest describes.

Usage: executa.py BUILD_DIR PATTERN SUPPRESSIONS [JOBS]

Each test whose name matches PATTERN runs with its own command line, working folder and
environment (read from `ctest --show-only=json-v1`), prefixed by valgrind. Programs the test
starts are followed too (the command-line tests start `velarix`), except outside tools. A test
fails on any uninitialised read or invalid access that the suppressions do not name; leaks are
the sanitizer job's. Prints one line per test and the closing summary; exits 1 on any failure.
"""
import json
import os
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

construcao, padrao = os.path.abspath(sys.argv[1]), sys.argv[2]
supressoes = os.path.abspath(sys.argv[3])
tarefas = int(sys.argv[4]) if len(sys.argv) > 4 else os.cpu_count() or 1

descricao = json.loads(subprocess.run(
    ["ctest", "--show-only=json-v1", "-R", padrao], cwd=construcao,
    check=True, capture_output=True, text=True).stdout)

# Programs started by the tests that are not ours: not followed.
NAO_SEGUIR = ",".join([
    "*python*", "*/xmllint", "*/xmlsec1", "*/openssl", "*/isql-fb", "*/pdftotext",
    "*/pdftoppm", "*/zbarimg", "*/unzip", "*/sh", "*/bash", "*/env", "*/initdb", "*/pg_ctl",
    "*/postgres", "*/runuser", "*/softhsm2-util", "*/pkcs11-tool", "*/Xvfb", "*/xvfb-run",
    "*/velarix-sefaz-sim", "*/velarix-api-sim", "*/velarix-update-sim",
])
# Under memcheck a program runs 50 to 100 times slower. The volume cases (thousands of items,
# long batches, repeated sends) walk the same code as the small ones, so these programs run
# the cases named here (GoogleTest filters); every other program runs whole. Table rows print
# by name (PrintTo): GoogleTest would otherwise dump their bytes, padding included.
FILTROS = {
    "test_engine_xml": "-Leitor.MuitosItens*:Escritor.NovecentosENoventa*",
    "test_engine_ssl": "-TDFeSSLTeste.CertificadoBaixadoDaURL",
    # (its transport-failure case counts on the stand-in answering within a time-out, which a
    # program 50 times slower does not meet)
    "test_engine_ws_sefaz": "EngineSefaz.SynchronousAuthorization*:EngineSefaz.CorrectionLetters*:"
                            "EngineSefaz.Consultation*",
    "test_cli_sefaz": "CliSefaz.AuthorizeQueryCorrectCancelAndVoidThroughTheTool",
    "test_cli_entrada": "CliEntrada.BrokenEncodings*:CliEntrada.Doctype*",
    # (the twenty-invoice run repeats the others' path; the in-doubt case counts on a client
    # time-out shorter than the stand-in's held answer, which a slowed program does not keep)
    "test_nfe_contingencia": "NfeContingencia.KilledDuring*:NfeContingencia.DocumentNeverReceived*",
}
# With VELARIX_MEMCHECK_ORIGENS=1 memcheck also says where an uninitialised value came from
# (twice as slow; for finding the cause of a report).
ORIGENS = os.environ.get("VELARIX_MEMCHECK_ORIGENS") == "1"
pasta_logs = os.path.join(construcao, "memcheck")
os.makedirs(pasta_logs, exist_ok=True)


def executa(teste):
    nome = teste["name"]
    propriedades = {p["name"]: p["value"] for p in teste.get("properties", [])}
    ambiente = dict(os.environ)
    # Code that PCRE2 compiles at run time (QRegularExpression's JIT) has no symbols, and
    # memcheck cannot follow its word-at-a-time reads; Qt's own switch turns the JIT off.
    ambiente["QT_ENABLE_REGEXP_JIT"] = "0"
    for par in propriedades.get("ENVIRONMENT", []):
        chave, _, valor = par.partition("=")
        ambiente[chave] = valor
    log = os.path.join(pasta_logs, nome + ".%p.log")
    comando = ["valgrind", "--tool=memcheck", "--error-exitcode=99", "--leak-check=no",
               "--track-origins=" + ("yes" if ORIGENS else "no"), "--trace-children=yes",
               "--trace-children-skip=" + NAO_SEGUIR, "--suppressions=" + supressoes,
               "--gen-suppressions=all", "--log-file=" + log] + teste["command"]
    if nome in FILTROS:
        comando.append("--gtest_filter=" + FILTROS[nome])
    inicio = time.monotonic()
    limite = float(propriedades.get("TIMEOUT", 300)) * 10
    try:
        r = subprocess.run(comando, cwd=propriedades.get("WORKING_DIRECTORY", construcao),
                           env=ambiente, capture_output=True, text=True, timeout=limite)
        codigo, saida = r.returncode, r.stdout + r.stderr
    except subprocess.TimeoutExpired as e:
        codigo, saida = -1, "tempo esgotado após %.0f s\n" % limite + str(e.stdout or "")
    # A child's error ends the child with 99; the test then fails on its own, but read every
    # log so that an error in a child whose failure the test tolerated is not missed.
    erros = []
    for arquivo in sorted(os.listdir(pasta_logs)):
        if arquivo.startswith(nome + ".") and arquivo.endswith(".log"):
            with open(os.path.join(pasta_logs, arquivo), errors="replace") as f:
                texto = f.read()
            if "ERROR SUMMARY: 0 errors" not in texto and "ERROR SUMMARY:" in texto:
                erros.append((arquivo, texto))
    return nome, codigo, time.monotonic() - inicio, saida, erros


for arquivo in os.listdir(pasta_logs):
    os.remove(os.path.join(pasta_logs, arquivo))
falhas = 0
testes = descricao.get("tests", [])
with ThreadPoolExecutor(max_workers=tarefas) as grupo:
    for nome, codigo, segundos, saida, erros in grupo.map(executa, testes):
        ok = codigo == 0 and not erros
        print("memcheck %-40s %s (%.0f s)" % (nome, "ok" if ok else "FALHOU", segundos), flush=True)
        if not ok:
            falhas += 1
            if codigo != 0 and not erros:
                print(saida[-6000:])
            for arquivo, texto in erros:
                print("---- " + arquivo)
                print(texto[-12000:])
print("%d passed, %d failed" % (len(testes) - falhas, falhas))
sys.exit(1 if falhas else 0)
