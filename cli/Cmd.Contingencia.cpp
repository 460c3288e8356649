// velarix contingencia status|entrar|sair|verificar: the SVC contingency state of the emitter,
// stored in the database (every operator and every process sees the same one).
//   status     prints the state: normal emission, or the SVC, entry time, justification, origin
//   entrar     enters contingency with the SVC of the emitter's state (endpoint table) and the
//              justification of --justificativa, of the settings, or the default one
//   sair       back to normal emission
//   verificar  asks the state's status service now; a 107 brings the emitter back to normal
// Options: --emitente ID, --servicos INI, --ca PEM, --justificativa TEXTO.
#include "cli/Comando.h"

#include "core/Helper.Excecao.h"
#include "db/Conexao.Factory.h"
#include "db/DataModule.Dados.h"
#include "db/Dataset.Factory.h"
#include "db/Tabela.Memoria.h"
#include "issuing/DataModule.Nfe.h"

namespace {

// Shows or changes the contingency state of one emitter and reports the result through the exit
// code. doComandoContingencia accepts exactly one known action word and passes it to doAcao with
// the full argument list. doAcao opens the database, settles which emitter is meant, creates
// TdmNFe and lets it do the work. MostraEstado then prints the resulting state, whatever the
// action was. The order is fixed: the data module must exist and be connected before EmissorPadrao
// can query it.
const QStringList kComValor = {"--emitente", "--servicos", "--ca", "--justificativa"};

// The default justification comes from TContingenciaNfe instead of being typed here, so the help
// keeps quoting the text that code supplies.
void doAjuda() {
  Saida() << "Uso: velarix contingencia status|entrar|sair|verificar [--emitente ID]\n"
             "       [--servicos INI] [--ca PEM] [--justificativa TEXTO]\n\n"
             "  status     mostra se o emitente emite normalmente ou em contingência SVC\n"
             "             (autorizador, entrada, justificativa, origem)\n"
             "  entrar     entra em contingência no SVC da UF do emitente (SVC-AN, tpEmis 6, ou\n"
             "             SVC-RS, tpEmis 7, pela tabela de serviços); justificativa de\n"
             "             --justificativa, de PARAMETROS/CONTINGENCIA_JUSTIFICATIVA ou \""
          << TContingenciaNfe::JustificativaPadrao()
          << "\"\n"
             "  sair       volta à emissão normal (tpEmis 1)\n"
             "  verificar  consulta agora o status da SEFAZ de origem; com 107 volta à emissão "
             "normal\n\n"
             "  O estado fica no banco de dados, por emitente: todos os operadores veem o mesmo.\n";
}

// Picks the emitter when --emitente is absent: the lowest ID_EMPRESA with EMISSOR_PADRAO = 1, else
// the sole registered one. With emitters 3 and 5 and no flag set it throws, since choosing either
// would be a guess; with 3 alone it returns 3. It needs dmDados() already created and connected.
int EmissorPadrao() {
  TTabelaMemoria t;
  TFactoryDataset::New()
      ->Connection(dmDados()->fConexao)
      ->Sql(QStringLiteral("SELECT ID_EMPRESA, EMISSOR_PADRAO FROM TB_EMPRESA ORDER BY ID_EMPRESA"))
      ->OpenSQL(&t);
  if (t.IsVazia()) throw EVelarix(QStringLiteral("Nenhum emissor cadastrado !"));
  for (t.First(); !t.Eof(); t.Next())
    if (t.FieldByName(QStringLiteral("EMISSOR_PADRAO"))->AsInteger() == 1)
      return t.FieldByName(QStringLiteral("ID_EMPRESA"))->AsInteger();
  if (t.RecordCount() == 1) {
    // The loop above left the cursor past the last row, so it has to go back before the field is
    // read.
    t.First();
    return t.FieldByName(QStringLiteral("ID_EMPRESA"))->AsInteger();
  }
  throw EVelarix(QStringLiteral("Nenhum emissor padrão definido: informe --emitente ID"));
}

void Imprime(const QString &aNome, const QString &aValor) {
  Saida() << aNome << ": " << aValor << "\n";
}

void MostraEstado(const TEstadoContingencia &e) {
  const QString formato = QStringLiteral("dd/MM/yyyy HH:mm:ss");
  Imprime(QStringLiteral("Situação"),
          e.IsAtiva() ? QStringLiteral("CONTINGÊNCIA ") + e.Modalidade : QStringLiteral("NORMAL"));
  // An inactive state gives 1; an active one gives 6 for teSVCAN and 7 for whatever other form it
  // holds.
  Imprime(QStringLiteral("tpEmis"),
          QString::number(e.IsAtiva() ? (e.FormaEmissao() == teSVCAN ? 6 : 7) : 1));
  if (e.IsAtiva()) {
    Imprime(QStringLiteral("Entrada"), e.Entrada.toString(formato));
    Imprime(QStringLiteral("Justificativa"), e.Justificativa);
    Imprime(QStringLiteral("Origem"), e.Origem);
    if (e.UltimaVerificacao.isValid())
      Imprime(QStringLiteral("Última verificação"), e.UltimaVerificacao.toString(formato));
  } else if (e.Saida.isValid()) {
    // The exit time is shown only in normal emission, and only when one is recorded.
    Imprime(QStringLiteral("Última saída"), e.Saida.toString(formato));
  }
  Saida().flush();
}

int doAcao(const QString &aAcao, const QStringList &aArgs) {
  // Frees the modules on each way out, exceptions included, with TdmNFe before TdmDados. It is
  // declared before both doCria calls, so a failed Conectar also passes through here, at a time
  // when TdmNFe has not been created yet.
  struct TLibera {
    ~TLibera() {
      TdmNFe::doLibera();
      TdmDados::doLibera();
    }
  } libera;
  TdmDados::doCria(TFactoryConexao::New());
  dmDados()->fConexao->Conectar();
  const QString emitente = ValorOpcao(aArgs, QStringLiteral("--emitente"));
  if (emitente.isEmpty()) {
    dmDados()->fIdEmpresaEmissora = EmissorPadrao();
  } else {
    bool ok = false;
    dmDados()->fIdEmpresaEmissora = emitente.toInt(&ok);
    // toInt leaves 0 on a parse failure, so "12a", "0" and "-3" all end here instead of reaching
    // the module as an id.
    if (!ok || dmDados()->fIdEmpresaEmissora <= 0)
      throw EVelarix(QStringLiteral("Informe --emitente com o código de um emissor !"));
  }
  TdmNFe &m = TdmNFe::doCria();
  m.ArquivoServicos = ValorOpcao(aArgs, QStringLiteral("--servicos"));
  m.ArquivoCAExtra = ValorOpcao(aArgs, QStringLiteral("--ca"));
  // Assigned before the action starts, so that a change reported while it runs has somewhere to
  // go.
  m.ContingenciaMudou = [](const TEstadoContingencia &aEstado) {
    Saida() << "CONTINGÊNCIA\n" << aEstado.Texto() << "\n";
  };
  if (aAcao == QLatin1String("status")) {
    MostraEstado(m.doLeContingencia());
    return 0;
  }
  if (aAcao == QLatin1String("entrar")) {
    // simplified() trims and collapses white space, so a justification made only of blanks counts
    // as empty and falls back to the configured one.
    QString justificativa = ValorOpcao(aArgs, QStringLiteral("--justificativa")).simplified();
    if (justificativa.isEmpty()) justificativa = TContingenciaNfe::JustificativaConfigurada();
    // A false result means the emitter was already in contingency. That is a notice and not an
    // error: the stored entry is shown and the exit code stays 0.
    if (!m.doEntrarContingencia(QStringLiteral("OPERADOR"), justificativa))
      Saida() << "AVISO\nO emitente já está em contingência: a entrada registrada continua.\n";
    MostraEstado(m.fContingencia);
    return 0;
  }
  if (aAcao == QLatin1String("sair")) {
    if (!m.doSairContingencia()) Saida() << "AVISO\nO emitente já emite normalmente.\n";
    MostraEstado(m.fContingencia);
    return 0;
  }
  // verificar
  if (!m.doLeContingencia().IsAtiva()) {
    Saida() << "AVISO\nO emitente não está em contingência.\n";
    MostraEstado(m.fContingencia);
    return 0;
  }
  const bool voltou = m.doVerificaRetornoContingencia(true);
  if (!voltou) Saida() << "AVISO\nA SEFAZ de origem continua indisponível.\n";
  MostraEstado(m.fContingencia);
  // Exit code 1 means the emitter is still in contingency, so a script can repeat the command
  // until it gets 0. An emitter that was already normal has returned 0 above.
  return voltou ? 0 : 1;
}

int doComandoContingencia(const QStringList &aArgs) {
  // aPos holds only the positional words, so aArgs is captured as well for doAcao to read the
  // options from. A result of -1 tells doExecutaAcoes that the words match no action, as with
  // "status sair".
  return doExecutaAcoes(aArgs, kComValor, doAjuda, [&aArgs](const QStringList &aPos) {
    static const QStringList acoes = {"status", "entrar", "sair", "verificar"};
    if (aPos.size() == 1 && acoes.contains(aPos[0])) return doAcao(aPos[0], aArgs);
    return -1;
  });
}

} // namespace

VELARIX_COMANDO("contingencia",
                "contingência SVC do emitente: status, entrar, sair, verificar a SEFAZ de origem",
                doComandoContingencia);
VELARIX_AJUDA_PROPRIA("contingencia");
