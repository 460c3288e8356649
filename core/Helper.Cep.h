// Postal-code (CEP) look-up on the public services ViaCEP and, when the first finds nothing
// or fails and "CONSULTAR_SEGUNDO_WS_CEP" is on, OpenCEP. Their base addresses are settings
// of section PARAMETROS ("URL_VIACEP", "URL_OPENCEP"); each request has a 5-second
// time-out. Tdm::DoConsultaCEP and `velarix cep` use it.
#pragma once

#include <QString>

// In its own namespace: the NF-e model has an address record of the same name.
namespace Cep {
struct TEndereco {
  bool EnderecoOK = false;
  QString Bairro;
  QString CEP;
  QString CodigoIBGE;
  QString Complemento;
  QString Logradouro;
  QString Municipio;
  QString Tipo_Logradouro;
  QString UF;
  QString Altitude;
  QString Latitude;
  QString Longitude;
};
} // namespace Cep

class TConsultaCep {
public:
  static constexpr int TIMEOUT_MS = 5000;

  // An empty (or blank) CEP gives an address with EnderecoOK false and nothing filled.
  // A found address has EnderecoOK true and CEP, Logradouro, Bairro, Municipio,
  // CodigoIBGE and UF filled. Otherwise raises EVelarix: the services' failure texts, or
  // "CEP "<cep>" não encontrado !" when they answered but knew no such CEP.
  static Cep::TEndereco doConsultar(const QString &aCep);

  // Base addresses (with their final "/"); the CEP's 8 digits are appended.
  static QString doUrlViaCep();
  static QString doUrlOpenCep();
};
