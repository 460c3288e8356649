/*
 * Fills in-memory tables with the issuing companies and the lookup lists for units, tax codes and
 * cities, all read through one shared connection. A single global instance holds them: doCria must
 * run before dmDados, which throws otherwise. The company load decrypts stored passwords in memory
 * and then selects the current company, whose id also decides which CST codes are loaded. Failures
 * in the code and city loads go to the error callback if one is set, while the company load lets
 * exceptions through.
 */
#include "db/DataModule.Dados.h"

#include "core/Helper.Constantes.h"
#include "core/Helper.Excecao.h"
#include "core/Helper.Ini.h"
#include "core/Helper.Segredo.h"
#include "db/Banco.Dialeto.h"
#include "db/Dataset.Factory.h"
#include "db/Service.Geral.h"

#include <QFileInfo>

namespace {
// Created by doCria and deleted by doLibera. The destructor clears it as well, so deleting the
// instance directly leaves no dangling pointer.
TdmDados *gDados = nullptr;

// Builds code lists with a label column: field ID_ORIGEM and table TB_ORIGEM give rows labelled
// "code - description", ordered by code. Field and table are spliced into the text, so only fixed
// names may be passed.
QString SqlCodigo(const QString &aCampo, const QString &aTabela, TTipoBanco aTipo) {
  return QStringLiteral("SELECT %1, %2 AS ROTULO FROM %3 ORDER BY %1")
      .arg(aCampo,
           TDialeto::doExpressaoConcatenacao(
               {aCampo, QStringLiteral("' - '"), QStringLiteral("DESCRICAO")}, aTipo),
           aTabela);
}
} // namespace

TdmDados *dmDados() {
  if (!gDados) throw EVelarix(QStringLiteral("Serviço de dados não foi criado !"));
  return gDados;
}

// Replaces an existing instance, so pointers taken earlier from dmDados or from its tables become
// invalid.
TdmDados *TdmDados::doCria(const iConexaoPtr &aConexao) {
  doLibera();
  gDados = new TdmDados(aConexao);
  return gDados;
}

void TdmDados::doLibera() {
  delete gDados;
  gDados = nullptr;
}

TdmDados::TdmDados(const iConexaoPtr &aConexao)
    : fConexao(aConexao), cdsEmissores(new TTabelaMemoria(this)), cdsIBPT(new TTabelaMemoria(this)),
      cdsUnidade(new TTabelaMemoria(this)), cdsUnidadeTributavel(new TTabelaMemoria(this)),
      cdsOrigem(new TTabelaMemoria(this)), cdsPis(new TTabelaMemoria(this)),
      cdsCofins(new TTabelaMemoria(this)), cdsIpi(new TTabelaMemoria(this)),
      cdsCfop(new TTabelaMemoria(this)), cdsCstCsosn(new TTabelaMemoria(this)),
      cdsCidade(new TTabelaMemoria(this)) {}

TdmDados::~TdmDados() {
  if (gDados == this) gDados = nullptr;
}

QString TdmDados::SqlOrigem(TTipoBanco aTipo) {
  return SqlCodigo(QStringLiteral("ID_ORIGEM"), QStringLiteral("TB_ORIGEM"), aTipo);
}
QString TdmDados::SqlPis(TTipoBanco aTipo) {
  return SqlCodigo(QStringLiteral("ID_CSTPIS"), QStringLiteral("TB_CSTPIS"), aTipo);
}
QString TdmDados::SqlCofins(TTipoBanco aTipo) {
  return SqlCodigo(QStringLiteral("ID_CSTCOFINS"), QStringLiteral("TB_CSTCOFINS"), aTipo);
}
QString TdmDados::SqlIpi(TTipoBanco aTipo) {
  return SqlCodigo(QStringLiteral("ID_CSTIPI"), QStringLiteral("TB_CSTIPI"), aTipo);
}

// Rows marked 'A' are returned for both regimes, together with 'S' or 'N'. Ordering by that mark
// first puts the common rows ahead of the specific ones.
QString TdmDados::SqlCstCsosn(bool aSimplesNacional, TTipoBanco aTipo) {
  return QStringLiteral("SELECT ID_CST, %1 AS ROTULO FROM TB_CST WHERE SIMPLES_NACIONAL IN (%2, "
                        "'A') ORDER BY SIMPLES_NACIONAL, ID_CST")
      .arg(TDialeto::doExpressaoConcatenacao(
               {QStringLiteral("ID_CST"), QStringLiteral("' - '"), QStringLiteral("DESCRICAO")},
               aTipo),
           aSimplesNacional ? QStringLiteral("'S'") : QStringLiteral("'N'"));
}

// The optional condition brings its own trailing space, so the text stays valid with and without
// it. With aComUF set, the caller must bind the parameter UF before opening.
QString TdmDados::SqlCidade(bool aComUF, TTipoBanco aTipo) {
  // The state is bound as a parameter, never spliced into the text.
  return QStringLiteral(
             "SELECT COD_IBGE, ID_UF, %1 AS DESCRICAO FROM TB_CIDADE %2ORDER BY DESCRICAO")
      .arg(TDialeto::doExpressaoConcatenacao(
               {QStringLiteral("DESCRICAO"), QStringLiteral("' - '"), QStringLiteral("ID_UF")},
               aTipo),
           aComUF ? QStringLiteral("WHERE ID_UF = :UF ") : QString());
}

// Without a callback the error goes on as EVelarix with the same text, so the caller no longer
// sees the original type. With one, the loading method returns normally after the message.
void TdmDados::doMostraOuRelanca(const std::exception &e) {
  if (!fMostraErro) throw EVelarix(MensagemDaExcecao(e));
  fMostraErro(QStringLiteral("ERRO"), MensagemDaExcecao(e));
}

// The order matters: decrypting can move the current row, so the company is located last. An id of
// zero or less selects none.
void TdmDados::doCarregaEmissores() {
  const TTipoBanco tipo = fConexao->TipoBanco();
  TFactoryDataset::New()
      ->Connection(fConexao)
      ->Select(QStringLiteral("E.*, %1 AS LABEL")
                   .arg(TDialeto::doExpressaoConcatenacao({QStringLiteral("E.RAZAO_SOCIAL"),
                                                           QStringLiteral("' - '"),
                                                           QStringLiteral("E.CNPJ")},
                                                          tipo)))
      ->From(QStringLiteral("TB_EMPRESA E"))
      ->OrderAsc(QStringLiteral("E.RAZAO_SOCIAL"))
      ->OpenSQL(cdsEmissores);
  doDecifraSegredosEmissor(cdsEmissores);
  if (fIdEmpresaEmissora > 0) doLocalizaEmissor(fIdEmpresaEmissora);
}

const QStringList &TdmDados::CamposSecretosEmissor() {
  static const QStringList campos{QStringLiteral("CERTIFICADO_SENHA"), QStringLiteral("SMTP_SENHA")};
  return campos;
}

// doDecifra receives this folder, so encrypted values depend on the folder of the settings file.
QString TdmDados::doPastaChaveSegredos() {
  return QFileInfo(THelperIni::doCaminhoArquivo(Constantes::ARQUIVO_INI)).absolutePath();
}

// Collects the positions of the secret fields first, so a result without those columns is left
// alone. Null and unencrypted values are skipped, which lets old plain values stand beside
// encrypted ones.
void TdmDados::doDecifraSegredosEmissor(TTabelaMemoria *aCDS) {
  QList<int> indices;
  for (const QString &nome : CamposSecretosEmissor())
    if (const TCampo *campo = aCDS->FindField(nome)) indices << campo->Indice();
  if (indices.isEmpty()) return;
  bool alterou = false;
  // Remembered because the steps below may move the current row. It is restored only after a
  // change, and only when there was a row.
  const int posicao = aCDS->RecNo();
  for (int linha = 0; linha < aCDS->RecordCount(); ++linha) {
    for (const int i : indices) {
      const QVariant valor = aCDS->ValorLinha(linha, i);
      if (valor.isNull() || !THelperSegredo::IsCifrado(valor.toString())) continue;
      aCDS->doAtribuiLinha(linha, i,
                           THelperSegredo::doDecifra(valor.toString(), doPastaChaveSegredos()));
      alterou = true;
    }
  }
  if (!alterou) return;
  aCDS->doConfirmaAlteracoes();
  if (posicao >= 0) aCDS->doPosiciona(posicao);
}

bool TdmDados::doLocalizaEmissor(int aIdEmpresa) {
  return cdsEmissores->Locate(QStringLiteral("ID_EMPRESA"), {aIdEmpresa});
}

// Queries and tables are paired by position, eight of each, so an entry added to one list needs
// its partner at the same place in the other. Units are read twice to fill two independent tables.
void TdmDados::doCarregaCodigosFiscais() {
  try {
    const TTipoBanco tipo = fConexao->TipoBanco();
    // The regime comes from the current company, so the lists must be loaded again after another
    // company is chosen.
    const bool simples = TServiceGeral::IsEmpresaSimplesNacional(fIdEmpresaEmissora);
    TFactoryDataset::New()->Connection(fConexao)->OpenCDS_Array(
        {QStringLiteral("SELECT * FROM TB_UNIDADE ORDER BY UNIDADE"),
         QStringLiteral("SELECT * FROM TB_UNIDADE ORDER BY UNIDADE"), SqlOrigem(tipo), SqlPis(tipo),
         SqlCofins(tipo), SqlIpi(tipo), QStringLiteral("SELECT * FROM TB_CFOP ORDER BY CFOP"),
         SqlCstCsosn(simples, tipo)},
        {cdsUnidade, cdsUnidadeTributavel, cdsOrigem, cdsPis, cdsCofins, cdsIpi, cdsCfop,
         cdsCstCsosn});
  } catch (const std::exception &e) {
    doMostraOuRelanca(e);
  }
}

// A blank state loads the cities of all states. Otherwise the bound name "UF" has to match the :UF
// written by SqlCidade.
void TdmDados::doFiltraCidade(const QString &aUF) {
  try {
    const TTipoBanco tipo = fConexao->TipoBanco();
    auto consulta = TFactoryDataset::New()->Connection(fConexao);
    if (aUF.trimmed().isEmpty()) {
      consulta->Sql(SqlCidade(false, tipo))->OpenSQL(cdsCidade);
    } else {
      consulta->Sql(SqlCidade(true, tipo))
          ->ParamString(QStringLiteral("UF"), aUF)
          ->OpenSQL(cdsCidade);
    }
  } catch (const std::exception &e) {
    doMostraOuRelanca(e);
  }
}
