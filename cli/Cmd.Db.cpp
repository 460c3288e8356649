// velarix db: creates, seeds and inspects the database named by String_Conexao.ini of the
// current folder.
#include "cli/Comando.h"

#include "core/Helper.Excecao.h"
#include "db/Banco.Criacao.h"
#include "db/Conexao.Factory.h"

#include <QDir>

namespace {
// Creates, checks or prints the script of the program's database. doComandoDb picks the action
// from the first positional word, and each action hands the real work to TCriacaoBanco together
// with the resource folder that PastaRecursos settles. Only doCheck makes a connection itself,
// which it also uses to name the database in its report. Help is the fallback for whatever matches
// no action.
void doAjudaDb() {
  Saida() << TRegistroComandos::Uso(QStringLiteral("db"));
}

// The creation script and the code tables: the program folder's own copy when it has one,
// else the shipped resources.
QString PastaRecursos(const QStringList &aArgs) {
  return TCriacaoBanco::doPastaRecursos(ValorOpcao(aArgs, QStringLiteral("--recursos"), QString()));
}

// The same creation the program's first-start window runs.
int doInit(const QStringList &aArgs) {
  TCriacaoBanco::doInitPadrao(QDir::currentPath(), PastaRecursos(aArgs),
                              [](int, int, const QString &aTexto) {
                                // The two numbers passed by the creation are ignored; only its
                                // text is shown.
                                Saida() << aTexto << "\n";
                                // Flushed at each step so that progress appears while the creation
                                // is still running, even when the output is buffered.
                                Saida().flush();
                              });
  return 0;
}

// Prints what doVerifica found and turns its list of missing items into the exit code: 1 when
// there is at least one, else 0.
int doCheck(const QStringList &aArgs) {
  const iConexaoPtr conexao = TFactoryConexao::New();
  const TCriacaoBanco::TInformacao info = TCriacaoBanco::doVerifica(conexao, PastaRecursos(aArgs));
  Saida() << "Tipo: " << info.Tipo << "\n"
          << "Engine: " << info.Engine << " (TIPO_ENGINE " << Banco::TipoEngine() << ")\n"
          << "Banco: " << conexao->ValorDataBase() << "\n"
          << "Versão do servidor: " << info.VersaoServidor << "\n";
  if (!info.EscritaForcada.isEmpty())
    Saida() << "Escrita síncrona (forced writes): " << info.EscritaForcada << "\n";
  // Names are padded to 28 characters to align the counts: a name of 10 gets 18 blanks. A longer
  // name is not cut, it only pushes its count to the right.
  for (const auto &[tabela, linhas] : info.Contagens)
    Saida() << "  " << tabela.leftJustified(28) << linhas << "\n";
  if (!info.Faltas.isEmpty()) {
    // Empties standard output first, so that on a shared terminal the list of missing items comes
    // after the report.
    Saida().flush();
    Erro() << "Banco de dados incompleto (rode velarix db init para concluir):\n";
    for (const QString &f : info.Faltas)
      Erro() << "  " << f << "\n";
    return 1;
  }
  return 0;
}

int doScript(const QStringList &aArgs) {
  bool ok = false;
  // The default is the text "0", so an absent option goes through the same parse as a typed one.
  const int tipo = ValorOpcao(aArgs, QStringLiteral("--tipo"), QStringLiteral("0")).toInt(&ok);
  // The range must be checked before the cast below, which would turn a number such as 5 into a
  // TTipoBanco without complaint.
  if (!ok || tipo < 0 || tipo > 4)
    throw EVelarix(QStringLiteral("Tipo de banco inválido (0 a 4) !"));
  Saida() << TCriacaoBanco::doScriptCriacao(PastaRecursos(aArgs), static_cast<TTipoBanco>(tipo));
  return 0;
}

int doComandoDb(const QStringList &aArgs) {
  const QStringList posicionais =
      Posicionais(aArgs, {QStringLiteral("--recursos"), QStringLiteral("--tipo")});
  // value(0) gives an empty string when there is no positional word, where an index would be out
  // of range.
  const QString acao = posicionais.value(0);
  if (acao == "init") return doInit(aArgs);
  if (acao == "check") return doCheck(aArgs);
  if (acao == "script") return doScript(aArgs);
  doAjudaDb();
  // The same help is printed in each case, but asking for it or giving no action returns 0, while
  // an unknown word such as "chek" returns 2.
  return acao.isEmpty() || acao == "ajuda" || acao == "--help" ? 0 : 2;
}
} // namespace

VELARIX_COMANDO("db", "cria (init), verifica (check) o banco de dados ou mostra o script",
                doComandoDb);
VELARIX_USO("db", "Uso: velarix db init [--recursos PASTA]\n"
                  "     velarix db check [--recursos PASTA]\n"
                  "     velarix db script [--tipo 0-4] [--recursos PASTA]\n\n"
                  "  init    cria o banco de dados indicado em String_Conexao.ini (pasta atual),\n"
                  "          suas tabelas e as tabelas de códigos; sem String_Conexao.ini, grava\n"
                  "          um que aponta para o Firebird embarcado velarix.fdb da pasta atual\n"
                  "          (com um que não indica banco, grava esse mesmo caminho nele)\n"
                  "  check   conecta, mostra tipo, versão do servidor e linhas das tabelas de\n"
                  "          códigos, e falha quando faltam tabelas ou linhas\n"
                  "  script  mostra o script de criação no dialeto do tipo de banco\n");
