// TImportacaoProdutoXml: brings the items of NF-e XML files (bare NFe or nfeProc) into the
// product register of the current emitter. An item already known by GTIN, then by code,
// then by description counts as duplicated and is not written; an error ends only the
// document it happened in.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class TNFe;

struct TResultadoImportacaoXml {
  int Arquivos = 0;
  int Inseridos = 0;
  int Duplicados = 0;
  QStringList Erros; // one text per document that stopped
};

struct TAcompanhamentoImportacaoXml {
  // "Lendo %s de %s XMLs ..." and "Lendo Produto %s de %s ..."
  std::function<void(const QString &aTexto)> Etapa;
  // An error that ended a document (the window shows it in "ERRO").
  std::function<void(const QString &aArquivo, const QString &aErro)> Erro;
};

class TImportacaoProdutoXml {
public:
  // Taxable units per sale unit: qTrib / qCom (1 when either is 0 or they are equal),
  // rounded to the column's 4 decimals.
  static double doQuantidadeTributavel(double aQCom, double aQTrib);

  // Writes item aIndice of aNFe as a new product of aIdEmpresa with our code aCodigo; its id.
  static qlonglong doInserirItem(const TNFe &aNFe, int aIndice, int aIdEmpresa,
                                 const QString &aCodigo);
  // Imports every item of one document; raises at the first failing item (the ones before
  // stay written).
  static void doImportarDocumento(const TNFe &aNFe, int aIdEmpresa,
                                  TResultadoImportacaoXml &aResultado,
                                  const TAcompanhamentoImportacaoXml &aAcompanha = {});
  // Reads each file in order and imports its items for aIdEmpresa (0 = the current emitter).
  static TResultadoImportacaoXml
  doImportarArquivos(const QStringList &aArquivos, int aIdEmpresa = 0,
                     const TAcompanhamentoImportacaoXml &aAcompanha = {});
};
