// Business-rule validation of an NF-e (model 55) before it is sent: the tax authority's
// rejection rules that can be decided from the document alone, with the authority's codes
// and texts, so the user sees the same rejection without a round trip. Reads a loaded TNFe
// and the configured environment; relies on the document-number checks (engine/docs) and on
// the access-key helpers of the model. Never raises: it only collects text.
#pragma once

#include "engine/model/NFe.Classes.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QTime>
#include <vector>

class TNFeValidarRegras {
public:
  explicit TNFeValidarRegras(const TNFe &aNFe) : fNFe(aNFe) {}
  // The validator reads the caller's document; a temporary would be gone before Validar.
  explicit TNFeValidarRegras(TNFe &&) = delete;

  // Configuration of the sender: layout version, environment, emission form and the
  // authorizing state (IBGE code and initials).
  double VersaoDF = 4.00;
  TpcnTipoAmbiente Ambiente = taHomologacao;
  TpcnTipoEmissao tpEmis = teNormal;
  int CodigoUF = 0;
  QString UF;

  QDateTime Agora;
  // "Erro(s) nas Regras de negócios da NF-e: " + nNF + CRLF + one rejection per line.
  QString Erros;
  // Each step as "hh:mm:ss:zzz - text" + CRLF, from "Inicio da Validação" to "Fim da
  // Validação. Tempo: ..." with the errors. Written out only when read: the run itself just
  // notes which step came when.
  QString Log() const;

  // Runs every rule against aAgora; true when none failed.
  bool Validar(const QDateTime &aAgora);
  // The rejection lines of the last Validar, without the heading.
  QStringList Rejeicoes() const;

private:
  const TNFe &fNFe;
  QString fRejeicoes;
  QElapsedTimer fCronometro;
  QTime fInicio;
  struct TPasso {
    qint64 Ms;      // since fInicio
    QString Codigo; // empty: Rotulo is the whole line
    QString Rotulo;
  };
  std::vector<TPasso> fPassos;
  qint64 fDuracao = 0;

  void doLog(const QString &aCodigo, const QString &aRotulo);
  // Logs the rule; when aFalhou, appends aTexto (with the item suffix when aItem > 0).
  void doRegra(const QString &aCodigo, const QString &aRotulo, bool aFalhou, const QString &aTexto,
               int aItem = 0);

  void doValidarComuns();
  void doValidarModelo55();
  void doValidarChaveEIdentificacao();
  void doValidarPartes();
  void doValidarItens();
  void doValidarTotais();
  void doValidarPagamentos();
};
