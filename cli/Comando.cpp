/*
 * Keeps the table of commands that static initialisers fill before main runs, and gives those
 * commands shared argument parsing, output streams and error handling. Main walks the list to find
 * the function to run, and looks up use texts and own-help names only when help is asked for. The
 * option helpers rescan the raw argument list on each call and keep no state between calls.
 */
#include "cli/Comando.h"

#include "core/Helper.Excecao.h"
#include "core/Helper.Sinais.h"

#include <QSet>

#include <QFile>
#include <QHash>

#include <cstdio>

namespace {
// Built on the first call, because registrations run during static initialisation of other source
// files, whose order the language leaves open.
QList<TComando> &Registro() {
  static QList<TComando> lista;
  return lista;
}
} // namespace

bool TRegistroComandos::Registrar(const QString &aNome, const QString &aResumo,
                                  TFuncaoComando aFuncao) {
  Registro().append({aNome, aResumo, aFuncao});
  return true;
}

const QList<TComando> &TRegistroComandos::Lista() {
  return Registro();
}

namespace {
QHash<QString, QString> &Usos() {
  static QHash<QString, QString> usos;
  return usos;
}
} // namespace

bool TRegistroComandos::RegistrarUso(const QString &aNome, const QString &aUso) {
  Usos().insert(aNome, aUso);
  return true;
}

QSet<QString> &AjudasProprias() {
  static QSet<QString> nomes;
  return nomes;
}

bool TRegistroComandos::RegistrarAjudaPropria(const QString &aNome) {
  AjudasProprias().insert(aNome);
  return true;
}

bool TRegistroComandos::IsAjudaPropria(const QString &aNome) {
  return AjudasProprias().contains(aNome);
}

QString TRegistroComandos::Uso(const QString &aNome) {
  return Usos().value(aNome);
}

QTextStream &Saida() {
  // Buffered: code that writes to stdout by another route must flush this first, or the output
  // comes out of order.
  static QTextStream s(stdout);
  return s;
}

QTextStream &Erro() {
  static QTextStream s(stderr);
  return s;
}

QString ValorOpcao(const QStringList &aArgs, const QString &aNome, const QString &aPadrao) {
  for (int i = 0; i < aArgs.size(); ++i) {
    // A name in last place has no value here, so the scan ends in aPadrao.
    if (aArgs[i] == aNome && i + 1 < aArgs.size()) return aArgs[i + 1];
    if (aArgs[i].startsWith(aNome + "=")) return aArgs[i].mid(aNome.size() + 1);
  }
  return aPadrao;
}

bool IsOpcao(const QStringList &aArgs, const QString &aNome) {
  for (const auto &a : aArgs)
    if (a == aNome || a.startsWith(aNome + "=")) return true;
  return false;
}

QStringList Posicionais(const QStringList &aArgs, const QStringList &aComValor) {
  QStringList r;
  for (int i = 0; i < aArgs.size(); ++i) {
    const QString &a = aArgs[i];
    if (a.startsWith("-") && a.size() > 1) {
      // With "-o" listed, "a.xml -o b.xml" leaves only a.xml; "-o=b.xml" is a single word, matches
      // no listed name and skips nothing more. A lone "-" counts as positional.
      if (aComValor.contains(a)) ++i;
      continue;
    }
    r << a;
  }
  return r;
}

QString SenhaCertificado(const QStringList &aArgs, const QString &aOpcao, bool &aOk) {
  aOk = true;
  if (IsOpcao(aArgs, aOpcao)) return ValorOpcao(aArgs, aOpcao);
  const QString arquivo = ValorOpcao(aArgs, QStringLiteral("--senha-arquivo"));
  if (!arquivo.isEmpty()) {
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly)) {
      Erro() << "Não foi possível ler o arquivo de senha: " << arquivo << "\n";
      aOk = false;
      return {};
    }
    QByteArray linha = f.readLine();
    // Only line endings go; a trailing space stays part of the password.
    while (linha.endsWith('\n') || linha.endsWith('\r'))
      linha.chop(1);
    return QString::fromUtf8(linha);
  }
  return qEnvironmentVariable("VELARIX_SENHA_CERTIFICADO");
}

int doExecutaAcoes(const QStringList &aArgs, const QStringList &aComValor, void (*aAjuda)(),
                   const std::function<int(const QStringList &aPosicionais)> &aAcoes) {
  const QStringList pos = Posicionais(aArgs, aComValor);
  const QString acao = pos.value(0);
  const bool ajuda = IsOpcao(aArgs, QStringLiteral("--help"));
  if (ajuda || acao.isEmpty() || acao == QLatin1String("ajuda")) {
    aAjuda();
    return acao.isEmpty() && !ajuda ? 2 : 0;
  }
  try {
    // A negative code falls through to the use text below.
    if (const int codigo = aAcoes(pos); codigo >= 0) return codigo;
  } catch (const EEncerramento &) {
    throw; // main says how the command ended
  } catch (const std::exception &e) {
    Erro() << "ERRO: " << MensagemDaExcecao(e) << "\n";
    return 1;
  }
  aAjuda();
  return 2;
}
