// Document validator of the engine: one object checks one document number of a given type
// (CPF, CNPJ — alphanumeric included —, UF, state registration, GTIN and its GS1 prefix,
// PIS ...) and formats it for display. The check digits come from TOvraCalcDigito and,
// for state registrations, from the per-state table of TRegrasIE. Failures are reported
// in MsgErro (and OnMsgErro); an exception is raised only when RaiseExcept is on.
#pragma once

#include <QString>
#include <functional>

class TOvraValidador {
public:
  // A fixed underlying type: a stored code that names no member (read from a file or a
  // table) is a value the validator answers, not undefined behaviour.
  enum TTipoDocto : int {
    docCPF,
    docCNPJ,
    docUF,
    docInscEst,
    docNumCheque,
    docPIS,
    docCEP,
    docCartaoCredito,
    docSuframa,
    docGTIN,
    docRenavam,
    docEmail,
    docCNH,
    docPrefixoGTIN,
    docCAEPF,
    docPlacaMercosul,
    docCNS,
  };

  TTipoDocto TipoDocto = docCPF;
  QString Documento;
  QString Complemento; // the UF of a state registration
  QString IgnorarChar = QStringLiteral("./-");
  bool AjustarTamanho = false;
  bool ExibeDigitoCorreto = false;
  bool RaiseExcept = false;
  bool PermiteVazio = false;
  QString MsgErro;
  QString DigitoCalculado;
  std::function<void(const QString &)> OnMsgErro;

  // True when the document is valid; otherwise MsgErro holds the reason.
  bool Validar();
  // The document in its display mask (digits as typed when the type has none).
  QString Formatar() const;
  // The document without the ignored characters, upper-cased and trimmed.
  QString Docto() const;

private:
  QString DoctoAjustado() const;
  bool doFalhar(const QString &aMensagem);
  bool doValidarCPF(const QString &aDocto);
  bool doValidarCNPJ(const QString &aDocto);
  bool doValidarUF(const QString &aDocto);
  bool doValidarIE(const QString &aDocto);
  bool doValidarPIS(const QString &aDocto);
  bool doValidarGTIN(const QString &aDocto);
  bool doValidarPrefixoGTIN(const QString &aDocto);
  bool doValidarCEP(const QString &aDocto);
  bool doValidarEmail(const QString &aDocto);
  bool doValidarPlaca(const QString &aDocto);
  bool doValidarCartao(const QString &aDocto);
  bool doValidarRenavam(const QString &aDocto);
  bool doValidarCNS(const QString &aDocto);
  bool doValidarSuframa(const QString &aDocto);
};

// Name of a document type as the messages use it ("CPF", "Inscrição Estadual" ...).
QString NomeTipoDocto(TOvraValidador::TTipoDocto aTipo);
