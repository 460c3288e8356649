// velarix atualizar: checks and installs program updates with the same engine and checks
// as the update windows (signed descriptor, package digests, safe unpacking).
#include "cli/Comando.h"

#include "core/Helper.Constantes.h"
#include "core/Helper.Excecao.h"
#include "core/Helper.System.h"
#include "db/Conexao.Factory.h"
#include "update/Sistema.Atualizacao.h"

namespace {
// The default shown for --sistema is the same constant that doComandoAtualizar falls back on, so
// the help follows it when it changes.
void doAjudaAtualizar() {
  Saida() << "Uso: velarix atualizar [--verificar] [--servidor URL] [--pasta PASTA]\n"
             "                       [--sistema NOME] [--forcar] [--sem-banco]\n\n"
             "  --verificar   mostra, por componente, a versão instalada, a oferecida e a\n"
             "                decisão, sem instalar nada\n"
             "  (sem opção)   instala o que estiver pendente; o programa é substituído e\n"
             "                deve ser iniciado de novo\n"
             "  --servidor    endereço base do servidor de atualização (padrão: PARAMETROS/\n"
             "                URL_ATUALIZACAO de String_Conexao.ini)\n"
             "  --pasta       pasta do programa (padrão: a pasta do velarix)\n"
             "  --sistema     nome do arquivo do programa a atualizar (padrão: "
          << Constantes::EXECUTAVEL_INSTALADO
          << ")\n"
             "  --forcar      instala todos os componentes, mesmo sem versão nova\n"
             "  --sem-banco   não consulta nem atualiza o banco de dados\n\n"
             "Só é aceito um VersaoServidor.ini com assinatura válida (VersaoServidor.ini.sig)\n"
             "e pacotes cujo SHA-256 confere com o anunciado nele.\n";
}

// Ends with 0 after help, a check or a complete installation, and with 1 when the database is
// unavailable or the update failed. Help is answered before the engine or a connection is created.
int doComandoAtualizar(const QStringList &aArgs) {
  if (IsOpcao(aArgs, QStringLiteral("--help")) || IsOpcao(aArgs, QStringLiteral("-h")) ||
      Posicionais(aArgs, {"--servidor", "--pasta", "--sistema"}).value(0) == "ajuda") {
    doAjudaAtualizar();
    return 0;
  }
  const bool verificar = IsOpcao(aArgs, QStringLiteral("--verificar"));
  const bool semBanco = IsOpcao(aArgs, QStringLiteral("--sem-banco"));
  auto motor = TSistemaAtualizacao::New(
      ValorOpcao(aArgs, QStringLiteral("--sistema"), Constantes::EXECUTAVEL_INSTALADO));
  // Folder and server are passed on only when given; otherwise the engine keeps its own defaults.
  const QString pasta = ValorOpcao(aArgs, QStringLiteral("--pasta"));
  if (!pasta.isEmpty()) motor->SetPastaPrograma(pasta);
  const QString servidor = ValorOpcao(aArgs, QStringLiteral("--servidor"));
  if (!servidor.isEmpty()) motor->SetUrlBase(servidor);
  motor->SetForcarAtualizacaoGeral(IsOpcao(aArgs, QStringLiteral("--forcar")));
  motor->SetAvaliaBanco(!semBanco);

  // Declared outside the try block because the database step below needs it too. It stays null
  // with --sem-banco, and that is how the later code knows there is no database to update.
  iConexaoPtr conexao;
  if (!semBanco) {
    try {
      conexao = TFactoryConexao::New();
      // An error here ends the command before a component is evaluated or installed, so the
      // program is not replaced while its database is out of reach.
      motor->SetVersaoBanco(TSistemaAtualizacao::UltimaVersaoNoBanco(conexao));
    } catch (const std::exception &e) {
      Erro() << "Banco de dados indisponível: " << MensagemDaExcecao(e)
             << "\n(use --sem-banco para verificar e instalar sem o banco)\n";
      return 1;
    }
  }

  // The check returns before the event handlers are set and before ExecutarAtualizacaoComIni, so
  // this path only evaluates and prints.
  if (verificar) {
    const QList<TComponenteAtualizacao> lista = motor->doAvaliaComponentes(true);
    Saida() << "Servidor: " << motor->UrlPastaSistema() << "\n\n"
            << QStringLiteral("Componente").leftJustified(22) << QStringLiteral("Instalada").leftJustified(15)
            << QStringLiteral("Oferecida").leftJustified(15) << "Decisão\n";
    for (const TComponenteAtualizacao &c : lista) {
      QString decisao = (c.Pendente ? QStringLiteral("atualizar") : QStringLiteral("manter")) +
                        QStringLiteral(" - ") + c.Motivo;
      if (c.Pendente && c.Secao == TSistemaAtualizacao::SECAO_SQL)
        decisao += QStringLiteral(" (%1 linhas)").arg(c.LinhasScript);
      // Columns are padded to 22, 15 and 15 characters: a 9-letter name gets 13 spaces. A longer
      // text is not cut and pushes the rest of its line to the right. An empty version is shown as
      // "-".
      Saida() << c.Nome.leftJustified(22)
              << (c.VersaoLocal.isEmpty() ? QStringLiteral("-") : c.VersaoLocal).leftJustified(15)
              << (c.VersaoServidor.isEmpty() ? QStringLiteral("-") : c.VersaoServidor).leftJustified(15)
              << decisao << "\n";
    }
    return 0;
  }

  bool falhou = false;
  motor->SetEventoLog([](const QString &t) {
    Saida() << t << "\n";
    // Flushed at each message so that progress appears while the update runs, even when the output
    // goes to a pipe.
    Saida().flush();
  });
  // SQL failures arrive only as report texts, so they are told from progress by how they begin: a
  // line break with a dashed line, or the bracketed error title. Those go to the error output and
  // set falhou. Both prefixes must stay equal to the texts that are reported, or a failed script
  // would count as progress.
  auto relato = [&falhou](const QString &t) {
    if (t.startsWith(QLatin1String("\r\n-------------------\r\n")) ||
        t.startsWith(QLatin1String("[Erro ao Executar Instrução SQL]"))) {
      falhou = true;
      Erro() << t.trimmed() << "\n";
    } else {
      Saida() << t << "\n";
    }
  };
  motor->SetEventoReport(relato);
  // The database step reports through the same relato, so an error in its script also changes the
  // exit code.
  if (conexao) motor->SetEventoUpdateBD(TSistemaAtualizacao::EventoUpdateBDPadrao(conexao, relato));
  QString reiniciar;
  // The restart event only notes the program's name; nothing is started here, and the user is told
  // to do it once the engine has returned.
  motor->SetEventoReinicia([&reiniciar](const QString &aPrograma) { reiniciar = aPrograma; });
  const bool ok = motor->ExecutarAtualizacaoComIni(true);
  if (!reiniciar.isEmpty())
    Saida() << "Atualização instalada. Inicie " << reiniciar << " novamente.\n";
  // Either sign of failure gives 1: the engine may return true although a script reported an
  // error. The general message is left out when a specific one was already printed.
  if (!ok || falhou) {
    if (!falhou) Erro() << "Atualização não realizada (sem conexão com o servidor?).\n";
    return 1;
  }
  return 0;
}
} // namespace

VELARIX_COMANDO("atualizar", "verifica (--verificar) ou instala as atualizações do programa",
                doComandoAtualizar);
VELARIX_AJUDA_PROPRIA("atualizar");
