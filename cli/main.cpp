// velarix: the command-line tool over the program's libraries (headless use, batch, checks).
#include "cli/Comando.h"

#include "core/Helper.Excecao.h"
#include "core/Helper.Sinais.h"
#include "core/Helper.Log.h"
#include "core/Helper.System.h"
#include "db/Conexao.Espera.h"
#include "db/Conexao.Interfaces.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {
void doMostraAjuda() {
  Saida() << "velarix " << THelperSystem::doGetBuildInfo() << " - emissor de NF-e (modelo 55)\n\n"
          << "Uso: velarix [--pasta PASTA] COMANDO [argumentos]\n\n"
          << "Pasta de dados: " << QDir::currentPath() << "\n"
          << "  (--pasta PASTA ou a variável VELARIX_PASTA escolhem outra)\n\nComandos:\n";
  auto lista = TRegistroComandos::Lista();
  std::sort(lista.begin(), lista.end(), [](auto &a, auto &b) { return a.Nome < b.Nome; });
  for (const auto &c : lista)
    Saida() << "  " << c.Nome.leftJustified(20) << c.Resumo << "\n";
  Saida() << "  " << QStringLiteral("--version").leftJustified(20) << "mostra a versão\n";
  Saida().flush();
}
// File names of the arguments, taken from the folder the user is in: those with a folder part,
// bare names with the ending of a file the commands read or write, files that exist there, and
// an option's value that names a folder there. A folder that only shares its name with an
// action word ("check", "salvar") leaves the word alone.
QString doCaminhoDoArgumento(const QDir &aOrigem, const QString &aArg, bool aValorDeOpcao) {
  static const QRegularExpression reArquivo(
      QStringLiteral("\\.(xml|pdf|zip|csv|txt|ini|pfx|p12|pem|crt|key|json|xlsx|xls|sql|fdb|"
                     "db|vxr|png|jpg|jpeg|bmp|log)$"),
      QRegularExpression::CaseInsensitiveOption);
  if (aArg.isEmpty() || aArg.startsWith('-') || QDir::isAbsolutePath(aArg) ||
      aArg.contains(QLatin1String("://")) || aArg.contains('@'))
    return aArg;
  const QFileInfo info(aOrigem, aArg);
  if (aArg.contains('/') ? info.dir().exists()
                         : (reArquivo.match(aArg).hasMatch() || info.isFile() ||
                            (aValorDeOpcao && info.exists())))
    return info.absoluteFilePath();
  return aArg;
}

// "velarix --pasta DIR COMMAND ...", the variable VELARIX_PASTA and an installed program work
// in that program folder (settings, database, logs, documents), which is created when
// missing; the file names among the arguments keep naming files of the user's folder.
bool doEntraNaPastaPrograma(QStringList &aArgs) {
  if (aArgs.value(0) == QLatin1String("--pasta") || aArgs.value(0).startsWith("--pasta=")) {
    const QString pasta = aArgs[0].startsWith("--pasta=") ? aArgs[0].mid(8) : aArgs.value(1);
    aArgs.remove(0, aArgs[0].startsWith("--pasta=") ? 1 : qMin<qsizetype>(2, aArgs.size()));
    if (pasta.isEmpty()) {
      Erro() << "Informe a pasta: velarix --pasta PASTA COMANDO ...\n";
      Erro().flush();
      return false;
    }
    THelperSystem::doDefinePastaPrograma(QDir(pasta).absolutePath());
  } else if (qEnvironmentVariableIsEmpty("VELARIX_PASTA") && !THelperSystem::IsInstalado()) {
    // Portable: the current folder, as always, holds the settings and the database; its logs
    // go there too, not beside the program.
    if (qEnvironmentVariableIsEmpty("VELARIX_PASTA_PROGRAMA"))
      THelperLog::doDefinePastaBase(QDir::currentPath());
    return true;
  }
  // Pinned as an absolute path: a relative VELARIX_PASTA must not move with the working folder.
  const QString pasta = QDir(THelperSystem::doPastaPrograma()).absolutePath();
  THelperSystem::doDefinePastaPrograma(pasta);
  const QDir origem = QDir::current();
  if (!QDir().mkpath(pasta) || !QDir::setCurrent(pasta)) {
    Erro() << "Não foi possível usar a pasta de dados " << pasta << "\n";
    Erro().flush();
    return false;
  }
  // The command's own name stays a name even when a file of that name lies in the folder.
  for (qsizetype i = 1; i < aArgs.size(); ++i)
    aArgs[i] = doCaminhoDoArgumento(origem, aArgs[i],
                                    i > 1 && aArgs[i - 1].startsWith(QLatin1String("--")));
  return true;
}

// How every command ends: an ending signal taken during the command (the command stopped at
// a safe point, or had finished) makes the exit code 128 + signal; the connections are
// closed here, before the client library's exit handlers; a client library left blocked on
// another process's lock would hang those handlers, so then the process ends at once.
int doFinaliza(int aCodigo) {
  Saida().flush();
  if (THelperSinais::IsEncerramentoPedido()) {
    const int sinal = THelperSinais::SinalRecebido();
    if (aCodigo != THelperSinais::CodigoSaida(sinal))
      Erro() << "velarix: sinal " << THelperSinais::NomeSinal(sinal)
             << " recebido; comando encerrado.\n";
    aCodigo = THelperSinais::CodigoSaida(sinal);
  }
  Erro().flush();
  Banco::doFechaConexoes();
  if (Banco::IsClienteTravado()) {
    std::fflush(nullptr);
    ::_exit(aCodigo);
  }
  return aCodigo;
}

int doExecuta(const QStringList &args);
} // namespace

int main(int argc, char **argv) {
  // Before any thread exists: SIGTERM, SIGINT and SIGHUP end a command only at its safe
  // points (core/Helper.Sinais.h), never inside the database client library.
  THelperSinais::doBloqueia();
  THelperSinais::doAtivaPontosSeguros();
  // A command that has not touched a database ends at once, as before.
  THelperSinais::doIniciaVigia([] { return !Banco::IsBancoIniciado(); });
  // Print-outs render through Qt's painting; no display is needed for them.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  THelperSystem::doPreparaProcesso();
  QGuiApplication app(argc, argv);
  Banco::doDefineAvisoEspera([](const QString &aAviso) {
    Erro() << aAviso << "\n";
    Erro().flush();
  });
  QStringList args = app.arguments().mid(1);
  if (!doEntraNaPastaPrograma(args)) return 1;
  return doFinaliza(doExecuta(args));
}

namespace {
int doExecuta(const QStringList &args) {
  if (args.isEmpty() || args[0] == "--help" || args[0] == "-h" || args[0] == "ajuda") {
    doMostraAjuda();
    return args.isEmpty() ? 1 : 0;
  }
  if (args[0] == "--version" || args[0] == "versao") {
    Saida() << THelperSystem::doGetBuildInfo() << "\n";
    return 0;
  }
  for (const auto &c : TRegistroComandos::Lista()) {
    if (c.Nome == args[0]) {
      // "--help" anywhere after the command shows its use and runs nothing.
      if (args.mid(1).contains(QStringLiteral("--help")) || args.mid(1).contains("-h")) {
        if (TRegistroComandos::IsAjudaPropria(c.Nome)) {
          Saida() << "velarix " << c.Nome << ": " << c.Resumo << "\n\n";
          const int rc = c.Executar({QStringLiteral("--help")});
          Saida().flush();
          return rc;
        }
        const QString uso = TRegistroComandos::Uso(c.Nome);
        Saida() << "velarix " << c.Nome << ": " << c.Resumo << "\n\n"
                << (uso.isEmpty() ? QStringLiteral("Uso: velarix ") + c.Nome +
                                        QStringLiteral(" [argumentos]\n")
                                  : uso);
        Saida().flush();
        return 0;
      }
      try {
        int rc = c.Executar(args.mid(1));
        Saida().flush();
        Erro().flush();
        return rc;
      } catch (const EEncerramento &e) {
        Saida().flush();
        Erro() << e.Mensagem() << "\n";
        return THelperSinais::CodigoSaida(e.Sinal());
      } catch (const std::exception &e) {
        Saida().flush();
        Erro() << MensagemDaExcecao(e) << "\n";
        Erro().flush();
        return 2;
      }
    }
  }
  Erro() << "Comando desconhecido: " << args[0] << "\n";
  Erro().flush();
  doMostraAjuda();
  return 2;
}
} // namespace
