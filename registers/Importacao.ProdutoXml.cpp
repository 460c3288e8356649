/*
 * Turns the items of invoice XML files into rows of TB_PRODUTO. doImportarArquivos loads one file
 * at a time into a reused list of notes and hands each note to doImportarDocumento, which skips
 * items the register already knows and passes the others to doInserirItem. One result object
 * travels by reference through the whole run, so its counters keep what was done before an error.
 * Each item is written by its own INSERT, and this code opens no transaction around them.
 */
#include "registers/Importacao.ProdutoXml.h"

#include "core/Helper.Excecao.h"
#include "db/DataModule.Dados.h"
#include "db/Dataset.Factory.h"
#include "db/Service.Geral.h"
#include "engine/model/NFe.Classes.h"
#include "engine/nfe/NFe.NotasFiscais.h"
#include "engine/ssl/DFeSSL.h"
#include "registers/Service.Produto.h"

#include <QFileInfo>
#include <cmath>

namespace {
// A null that still carries its type, so an integer or text column gets a typed NULL instead of an
// invalid QVariant.
QVariant Nulo(QMetaType::Type aTipo) {
  return QVariant(QMetaType(aTipo));
}

// Text that is not a whole number becomes a null integer: " 5102 " gives 5102, while "" and
// "5.102" give null.
QVariant Cfop(const QString &aCfop) {
  bool ok = false;
  const int v = aCfop.trimmed().toInt(&ok);
  return ok ? QVariant(v) : Nulo(QMetaType::Int);
}

// Stores absent XML text as NULL, so the optional columns do not mix NULL with empty strings.
QVariant TextoOuNulo(const QString &aTexto) {
  return aTexto.isEmpty() ? Nulo(QMetaType::QString) : QVariant(aTexto);
}
} // namespace

// 10 sale units and 120 taxable units give 12; 3 and 1 give 0.3333. A zero or negative quantity
// gives 1, which also avoids the division by zero. The last test covers a ratio that rounds away:
// 1 / 100000 becomes 0 at four decimals, so 1 is returned and the factor is never zero.
double TImportacaoProdutoXml::doQuantidadeTributavel(double aQCom, double aQTrib) {
  if (aQCom <= 0 || aQTrib <= 0) return 1;
  const double fator = std::round(aQTrib / aQCom * 10000.0) / 10000.0;
  return fator > 0 ? fator : 1;
}

// Does not look for duplicates: doImportarDocumento checks before calling, and any other caller
// must do the same. aIndice must be a valid position in aNFe.Det, and aIdEmpresa is written as
// given, with no fallback for 0.
qlonglong TImportacaoProdutoXml::doInserirItem(const TNFe &aNFe, int aIndice, int aIdEmpresa,
                                               const QString &aCodigo) {
  const TDetCollectionItem &det = aNFe.Det[aIndice];
  const TProd &p = det.Prod;
  // The issuer's tax regime decides which code the item carries: CST for these two regimes, CSOSN
  // for the others. The choice is used below to fill the single CST column.
  const bool regimeNormal =
      aNFe.Emit.CRT == crtSimplesExcessoReceita || aNFe.Emit.CRT == crtRegimeNormal;
  const TICMS &icms = det.Imposto.ICMS;
  // At most one of the two CFOP columns is filled. With CFOP 5102 in a normal note whose
  // destination is internal, dentro is 5102 and fora stays null; for another destination it is the
  // reverse. A note of any other purpose leaves both null.
  QVariant dentro = Nulo(QMetaType::Int), fora = Nulo(QMetaType::Int);
  if (aNFe.Ide.finNFe == fnNormal) {
    if (aNFe.Ide.idDest != doInterna)
      fora = Cfop(p.CFOP);
    else
      dentro = Cfop(p.CFOP);
  }
  const QString cst = regimeNormal ? CodigoDe(icms.CST) : CodigoDe(icms.CSOSN);
  // The key is computed before the INSERT because it is both bound as ID and returned to the
  // caller.
  const qlonglong id = TServiceGeral::doMaiorValorCampoInteiro("TB_PRODUTO", "ID_PRODUTO") + 1;
  // Parameters are matched by name, so a new column needs an entry in the column list, in VALUES
  // and in SetParams. Description and units are stored in upper case.
  TFactoryDataset::New()
      ->Connection(dmDados()->fConexao)
      ->Sql("INSERT INTO TB_PRODUTO (ID_PRODUTO, GTIN, DESCRICAO, UND, VL_UNITARIO, NCM, ORIGEM, "
            "VENDA_CFOP_DENTRO, VENDA_CFOP_FORA, CST, ICMS_ALIQUOTA, ID_CSTPIS, PIS_ALIQUOTA, "
            "ID_CSTCOFINS, COFINS_ALIQUOTA, ID_CSTIPI, IPI_ALIQUOTA, CEST, UND_TRIBUTAVEL, ANP, "
            "DESCRICAO_ANP, PORCENTAGEM_GLP, PORCENTAGEM_GNN, PORCENTAGEM_GNI, CODIGO, "
            "ID_EMPRESA, ESCALA_RELEVANTE, QUANTIDADE_TRIBUTAVEL, IPI_ENQUADRAMENTO, "
            "IPI_CLASSE, IPI_SELO, IPI_SELOQT, IPI_CNPJPRODUTO, INFO_PRODUTO) VALUES (:ID, "
            ":GTIN, :DESCRICAO, :UND, :VL_UNITARIO, :NCM, :ORIGEM, :DENTRO, :FORA, :CST, "
            ":ICMS_ALIQUOTA, :ID_CSTPIS, :PIS_ALIQUOTA, :ID_CSTCOFINS, :COFINS_ALIQUOTA, "
            ":ID_CSTIPI, :IPI_ALIQUOTA, :CEST, :UND_TRIBUTAVEL, :ANP, :DESCRICAO_ANP, :GLP, "
            ":GNN, :GNI, :CODIGO, :ID_EMPRESA, :ESCALA, :QTRIB, :ENQ, :CLASSE, :SELO, :SELOQT, "
            ":CNPJPRODUTO, :INFO)")
      ->SetParams({
          {"ID", TTipoParametro::tpInteger, id},
          {"GTIN", TTipoParametro::tpString, TextoOuNulo(p.cEAN)},
          {"DESCRICAO", TTipoParametro::tpString, p.xProd.toUpper()},
          {"UND", TTipoParametro::tpString, p.uCom.toUpper()},
          {"VL_UNITARIO", TTipoParametro::tpFloat, p.vUnCom},
          {"NCM", TTipoParametro::tpString, p.NCM},
          {"ORIGEM", TTipoParametro::tpInteger, CodigoDe(icms.orig).toInt()},
          {"DENTRO", TTipoParametro::tpInteger, dentro},
          {"FORA", TTipoParametro::tpInteger, fora},
          {"CST", TTipoParametro::tpString, TextoOuNulo(cst)},
          {"ICMS_ALIQUOTA", TTipoParametro::tpFloat, icms.pICMS.ToDouble()},
          {"ID_CSTPIS", TTipoParametro::tpString, TextoOuNulo(CodigoDe(det.Imposto.PIS.CST))},
          {"PIS_ALIQUOTA", TTipoParametro::tpFloat, det.Imposto.PIS.pPIS.ToDouble()},
          {"ID_CSTCOFINS", TTipoParametro::tpString, TextoOuNulo(CodigoDe(det.Imposto.COFINS.CST))},
          {"COFINS_ALIQUOTA", TTipoParametro::tpFloat, det.Imposto.COFINS.pCOFINS.ToDouble()},
          {"ID_CSTIPI", TTipoParametro::tpString, TextoOuNulo(CodigoDe(det.Imposto.IPI.CST))},
          {"IPI_ALIQUOTA", TTipoParametro::tpFloat, det.Imposto.IPI.pIPI.ToDouble()},
          {"CEST", TTipoParametro::tpString, TextoOuNulo(p.CEST)},
          {"UND_TRIBUTAVEL", TTipoParametro::tpString, p.uTrib.toUpper()},
          {"ANP", TTipoParametro::tpString, QString::number(p.comb.cProdANP)},
          {"DESCRICAO_ANP", TTipoParametro::tpString, TextoOuNulo(p.comb.descANP.toUpper())},
          {"GLP", TTipoParametro::tpFloat, p.comb.pGLP.ToDouble()},
          {"GNN", TTipoParametro::tpFloat, p.comb.pGNn.ToDouble()},
          {"GNI", TTipoParametro::tpFloat, p.comb.pGNi.ToDouble()},
          {"CODIGO", TTipoParametro::tpString, TextoOuNulo(aCodigo)},
          {"ID_EMPRESA", TTipoParametro::tpInteger, aIdEmpresa},
          {"ESCALA", TTipoParametro::tpString, QStringLiteral("NENHUM")},
          {"QTRIB", TTipoParametro::tpFloat,
           doQuantidadeTributavel(p.qCom.ToDouble(), p.qTrib.ToDouble())},
          {"ENQ", TTipoParametro::tpString, TextoOuNulo(det.Imposto.IPI.cEnq)},
          {"CLASSE", TTipoParametro::tpString, TextoOuNulo(det.Imposto.IPI.clEnq)},
          {"SELO", TTipoParametro::tpString, TextoOuNulo(det.Imposto.IPI.cSelo)},
          {"SELOQT", TTipoParametro::tpInteger, det.Imposto.IPI.qSelo},
          {"CNPJPRODUTO", TTipoParametro::tpString, TextoOuNulo(det.Imposto.IPI.CNPJProd)},
          {"INFO", TTipoParametro::tpString, TextoOuNulo(det.infAdProd)},
      })
      ->ExecSQL();
  return id;
}

// Works directly on the caller's counters. An exception from an item leaves the loop at once, with
// Inseridos and Duplicados already holding the items handled before it.
void TImportacaoProdutoXml::doImportarDocumento(const TNFe &aNFe, int aIdEmpresa,
                                                TResultadoImportacaoXml &r,
                                                const TAcompanhamentoImportacaoXml &aAcompanha) {
  const int total = aNFe.Det.Count();
  // Resolved once, so all items of the document go to the same company. Zero or a negative id
  // means the current one.
  const int empresa = aIdEmpresa > 0 ? aIdEmpresa : TServiceProduto::IdEmpresaAtual();
  for (int i = 0; i < total; ++i) {
    if (aAcompanha.Etapa)
      aAcompanha.Etapa(QStringLiteral("Lendo Produto %1 de %2 ...").arg(i + 1).arg(total));
    const TProd &p = aNFe.Det[i].Prod;
    // The lookups stop at the first match, so the code is tested only when the GTIN is unknown,
    // and the description only when both are.
    if (TServiceProduto::IsGtinJaExiste(p.cEAN) || TServiceProduto::IsCodigoJaExiste(p.cProd) ||
        TServiceProduto::IsDescricaoJaExiste(p.xProd)) {
      ++r.Duplicados;
      continue;
    }
    doInserirItem(aNFe, i, empresa, p.cProd);
    // Counted after the insert returns, so an item that raised is not included.
    ++r.Inseridos;
  }
}

TResultadoImportacaoXml
TImportacaoProdutoXml::doImportarArquivos(const QStringList &aArquivos, int aIdEmpresa,
                                          const TAcompanhamentoImportacaoXml &aAcompanha) {
  TResultadoImportacaoXml r;
  // Declared before notas, which is built from both, so they are destroyed after it.
  TConfiguracoesNFe configuracoes;
  TDFeSSL ssl;
  TNotasFiscais notas(configuracoes, ssl);
  const int total = int(aArquivos.size());
  for (int i = 0; i < total; ++i) {
    // Counted before loading, so Arquivos also includes files that turn out to be unreadable.
    ++r.Arquivos;
    if (aAcompanha.Etapa)
      aAcompanha.Etapa(QStringLiteral("Lendo %1 de %2 XMLs ...").arg(i + 1).arg(total));
    // The try wraps a single file: an exception leaves that file and the loop goes on with the
    // next one.
    try {
      // The list is reused, so without this the notes of the previous file would be imported
      // again.
      notas.Clear();
      if (!notas.LoadFromFile(aArquivos[i])) continue;
      for (int d = 0; d < notas.Count(); ++d)
        doImportarDocumento(notas[d].NFe(), aIdEmpresa, r, aAcompanha);
    } catch (const std::exception &e) {
      const QString erro = MensagemDaExcecao(e);
      // The result keeps only the file name for display, while the callback receives the full
      // path.
      r.Erros << QFileInfo(aArquivos[i]).fileName() + ": " + erro;
      if (aAcompanha.Erro) aAcompanha.Erro(aArquivos[i], erro);
    }
  }
  return r;
}
