/*
 * Turns a typed CEP into an address by asking up to two web services in turn. doConsultar reduces
 * the input to eight digits, then has doPergunta ask one service after the other; it returns found
 * or not found for a readable answer and raises for the rest. The first found answer ends the
 * search. A failure of the first service is kept as text instead of raised, so the second can
 * still be asked, and the kept text decides at the end which exception the caller receives.
 */
#include "core/Helper.Cep.h"

#include "core/Helper.Constantes.h"
#include "core/Helper.Excecao.h"
#include "core/Helper.Http.h"
#include "core/Helper.Ini.h"
#include "core/Helper.Json.h"

using Cep::TEndereco;

namespace {

const QString URL_VIACEP_PADRAO = QStringLiteral("https://viacep.com.br/ws/");
const QString URL_OPENCEP_PADRAO = QStringLiteral("https://opencep.com/v1/");

enum class TResultado { Encontrado, NaoEncontrado };

// The CEP digits are appended straight to the result, so without the final slash a base ending in
// "/ws" would give "/ws01001000".
QString ComBarra(QString aUrl) {
  aUrl = aUrl.trimmed();
  if (!aUrl.endsWith(QLatin1Char('/'))) aUrl += QLatin1Char('/');
  return aUrl;
}

// Reads one service's answer into aEndereco. An address counts only when it names its
// municipality. Failures (transport, status, unreadable body) raise with the service's name.
TResultado doPergunta(const QString &aServico, const QString &aUrl, TEndereco &aEndereco) {
  THttpResposta resposta;
  try {
    resposta = THttpCliente::Get(aUrl, TConsultaCep::TIMEOUT_MS);
  } catch (const std::exception &e) {
    throw EVelarix(
        QStringLiteral("Erro ao consultar o CEP no %1: %2").arg(aServico, MensagemDaExcecao(e)));
  }
  // Kept apart from the other statuses because doConsultar looks for "404" in the second service's
  // message and takes it as an unknown CEP; changing this text changes that decision.
  if (resposta.Status == 404) throw EVelarix(QStringLiteral("%1: HTTP 404").arg(aServico));
  if (resposta.Status != 200)
    throw EVelarix(QStringLiteral("Erro ao consultar o CEP no %1: HTTP %2")
                       .arg(aServico)
                       .arg(resposta.Status));
  std::unique_ptr<TJsonReader> leitor;
  if (!TJsonReader::TryParse(QString::fromUtf8(resposta.Corpo), leitor) ||
      !leitor->Raiz().is_object())
    throw EVelarix(
        QStringLiteral("Erro ao consultar o CEP no %1: resposta inválida.").arg(aServico));
  // ViaCEP answers an unknown CEP with 200 and {"erro": true} (older: "true").
  if (leitor->ExistsAt(QStringLiteral("erro"))) return TResultado::NaoEncontrado;
  const QString municipio = leitor->StringAt(QStringLiteral("localidade")).trimmed();
  if (municipio.isEmpty()) return TResultado::NaoEncontrado;
  // The record is written only from here on, after the checks, so a first service that fails
  // leaves nothing behind for the second.
  aEndereco.CEP = leitor->StringAt(QStringLiteral("cep"));
  aEndereco.Logradouro = leitor->StringAt(QStringLiteral("logradouro"));
  aEndereco.Bairro = leitor->StringAt(QStringLiteral("bairro"));
  aEndereco.Municipio = municipio;
  aEndereco.CodigoIBGE = leitor->StringAt(QStringLiteral("ibge"));
  aEndereco.UF = leitor->StringAt(QStringLiteral("uf"));
  aEndereco.EnderecoOK = true;
  return TResultado::Encontrado;
}

} // namespace

QString TConsultaCep::doUrlViaCep() {
  return ComBarra(THelperIni::doLeString(Constantes::SECAO_PARAMETROS, QStringLiteral("URL_VIACEP"),
                                         URL_VIACEP_PADRAO));
}

QString TConsultaCep::doUrlOpenCep() {
  return ComBarra(THelperIni::doLeString(Constantes::SECAO_PARAMETROS,
                                         QStringLiteral("URL_OPENCEP"), URL_OPENCEP_PADRAO));
}

TEndereco TConsultaCep::doConsultar(const QString &aCep) {
  TEndereco endereco;
  if (aCep.trimmed().isEmpty()) return endereco;
  // Only the digits go into the address: "01001-000" and "01001000" ask for the same CEP,
  // and nothing typed can reach another resource of the service.
  QString digitos;
  // isDigit also accepts digits of other scripts; the 0x80 limit keeps the ASCII ones only.
  for (const QChar c : aCep)
    if (c.isDigit() && c.unicode() < 0x80) digitos += c;
  if (digitos.size() != 8) throw EVelarix(QStringLiteral("CEP deve possuir 8 dígitos !"));

  bool naoEncontrado = false;
  QString erro;
  try {
    if (doPergunta(QStringLiteral("ViaCEP"), doUrlViaCep() + digitos + QStringLiteral("/json/"),
                   endereco) == TResultado::Encontrado)
      return endereco;
    naoEncontrado = true;
  } catch (const std::exception &e) {
    erro = MensagemDaExcecao(e);
  }

  if (THelperIni::doLeBoolean(Constantes::SECAO_PARAMETROS,
                              QStringLiteral("CONSULTAR_SEGUNDO_WS_CEP"), true)) {
    try {
      if (doPergunta(QStringLiteral("OpenCEP"), doUrlOpenCep() + digitos, endereco) ==
          TResultado::Encontrado)
        return endereco;
      naoEncontrado = true;
    } catch (const std::exception &e) {
      const QString mensagem = MensagemDaExcecao(e);
      if (mensagem.contains(QStringLiteral("404")))
        naoEncontrado = true;
      else
        erro += QStringLiteral("\r\n") + mensagem;
    }
  }

  // A remembered failure outranks "not found": with ViaCEP timed out and OpenCEP answering 404,
  // the caller gets the time-out text. The trim drops the leading line break left when only the
  // second service failed.
  if (!erro.trimmed().isEmpty()) throw EVelarix(erro.trimmed());
  Q_UNUSED(naoEncontrado);
  throw EVelarix(QStringLiteral("CEP \"%1\" não encontrado !").arg(aCep));
}
