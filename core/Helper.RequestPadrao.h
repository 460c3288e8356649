// THelperRequestPadrao: the company look-up by CNPJ on the makers' service, used by the
// emitter, client and carrier registers to fill a new record. It relies on the service base
// address setting (THelperSystem::doUrlApi, key PARAMETROS/URL_API) and the blocking HTTP
// client; the answer is read with TJsonReader. Every failure comes back as one EVelarix
// whose text starts with "[ERRO AO CONSULTAR EMPRESA] " and a line break.
#pragma once

#include "core/Beans.Smtp.h"

#include <QString>

#include <memory>

// Field F<Name> with the accessors <Name>() and set<Name>().
#define VELARIX_CAMPO_EMPRESA(Tipo, Nome, Inicial)                                                 \
public:                                                                                            \
  Tipo F##Nome = Inicial;                                                                          \
  const Tipo &Nome() const {                                                                       \
    return F##Nome;                                                                                \
  }                                                                                                \
  void set##Nome(const Tipo &aValor) {                                                             \
    F##Nome = aValor;                                                                              \
  }

// Company data; the look-up fills the address, names, registration, regime and codes. The
// other fields travel with the record for the registers that reuse it.
class TDadosEmpresa {
  VELARIX_CAMPO_EMPRESA(int, ID, 0)
  VELARIX_CAMPO_EMPRESA(QString, RazaoSocial, {})
  VELARIX_CAMPO_EMPRESA(QString, NomeFantasia, {})
  VELARIX_CAMPO_EMPRESA(QString, Rua, {})
  VELARIX_CAMPO_EMPRESA(QString, Numero, {})
  VELARIX_CAMPO_EMPRESA(QString, Bairro, {})
  VELARIX_CAMPO_EMPRESA(QString, Complemento, {})
  VELARIX_CAMPO_EMPRESA(QString, Cidade, {})
  VELARIX_CAMPO_EMPRESA(QString, UF, {})
  VELARIX_CAMPO_EMPRESA(int, CodigoUF, 0)
  VELARIX_CAMPO_EMPRESA(QString, CNPJ, {})
  VELARIX_CAMPO_EMPRESA(QString, InscricaoEstadual, {})
  VELARIX_CAMPO_EMPRESA(QString, InscricaoEstadualUF, {})
  VELARIX_CAMPO_EMPRESA(QString, Proprietario, {})
  VELARIX_CAMPO_EMPRESA(QString, CRT, {})
  VELARIX_CAMPO_EMPRESA(QString, StrCRT, {})
  VELARIX_CAMPO_EMPRESA(QString, ISSQN, {})
  VELARIX_CAMPO_EMPRESA(QString, RegimeISSQN, {})
  VELARIX_CAMPO_EMPRESA(QString, InscricaoMunicipal, {})
  VELARIX_CAMPO_EMPRESA(QString, Fone, {})
  VELARIX_CAMPO_EMPRESA(QString, Fone2, {})
  VELARIX_CAMPO_EMPRESA(QString, CEP, {})
  VELARIX_CAMPO_EMPRESA(QString, Email, {})
  VELARIX_CAMPO_EMPRESA(QString, Site, {})
  VELARIX_CAMPO_EMPRESA(QString, IBGE, {})
  VELARIX_CAMPO_EMPRESA(double, AliquotaSN, 0.0)
  VELARIX_CAMPO_EMPRESA(int, IdRevenda, 0)
  VELARIX_CAMPO_EMPRESA(QString, Revenda, {})

public:
  static std::unique_ptr<TDadosEmpresa> New() { return std::make_unique<TDadosEmpresa>(); }
};

#undef VELARIX_CAMPO_EMPRESA

class THelperRequestPadrao {
public:
  // GET <service>/cnpj/find/<cnpj>/<completa>/0 with a 30 s time-out. aAtualizado asks the
  // service for complete, freshly fetched data ("1" in the path). Never returns null.
  static std::unique_ptr<TDadosEmpresa> RequestCnpjApi(const QString &ACnpj, bool aAtualizado);

  // The resource path of a look-up. The CNPJ is percent-encoded, dots included, so that
  // whatever the user typed stays one path segment: "../x" or "1/2?y" cannot reach another
  // resource of the service.
  static QString doRecursoCnpj(const QString &ACnpj, bool aAtualizado);

  // The SMTP settings the makers' service offers: connectivity probe first ("Você não possui
  // Conexão com a Internet !"), then GET <service>/config/smtp with a 30 s time-out; status
  // other than 200 -> "Consulta não retornou dados !"; server, user and password come in
  // Base64 and are decoded, port and security mode as they are. Every failure comes back as
  // "[ERRO AO CONSULTAR:] " + its text. Never returns null.
  static std::unique_ptr<TConfigSmtp> RequestSmtpApi();
};
